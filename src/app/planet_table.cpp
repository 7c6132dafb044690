/*
 * Reads ORBITS.DAT in two ways over the same Steps. LoadPlanetTable goes through the file once and
 * keeps up to 100 names and deleted flags; ReadPlanetRecord fetches one whole record into a buffer
 * of its own. Both refresh planet_count_, which bounds the lookups by planet number. TakeBuffers
 * has to run before either, as they write through its buffers unchecked. Planets are numbered from
 * 1, while file records and table slots count from 0.
 */
#include "app/planet_table.h"

#include <algorithm>
#include <span>

#include "dosbase/io_codes.h"
#include "policy/held_wait.h"
#include "share/share_mode.h"

namespace app {

namespace {

using platform::io_codes::kAccessDenied;
using policy::kPassWaitHundredths;

// The file is closed however the reading ends, a halt included.
class ClosedAtEnd {
 public:
  ClosedAtEnd(platform::RecordFiles& dos, platform::RecordFile& f) : dos_(dos), f_(f) {}
  ~ClosedAtEnd() {
    // The readers close the file themselves when all goes well, so this acts only when they are
    // left early.
    if (f_.IsOpen()) dos_.Close(f_);
  }
  ClosedAtEnd(const ClosedAtEnd&) = delete;
  ClosedAtEnd& operator=(const ClosedAtEnd&) = delete;

 private:
  // Only references are held, so the file must be declared before its closer: locals are destroyed
  // in reverse order.
  platform::RecordFiles& dos_;
  platform::RecordFile& f_;
};

}  // namespace

// make_unique zeroes the arrays, so a slot that no pass has filled reads as not deleted.
void PlanetFile::TakeBuffers() {
  planet_table_ = std::make_unique<PlanetTable>();
  scan_record_ = std::make_unique<PlanetRecord>();
  chosen_record_ = std::make_unique<PlanetRecord>();
}

void PlanetFile::LoadPlanetTable(const Str255& game_dir) {
  platform::Dos& dos = steps_.dos;
  platform::IoStatus& io = steps_.io;
  runtime::Runtime& rt = steps_.rt;
  const Str255 name = game_dir + "ORBITS.DAT";
  // Set ahead of Reset, which does the opening. Deny-none leaves other programs free to read and
  // write the file during the pass.
  share::SetShareMode(dos, share::ShareReadDenyNone);
  platform::RecordFile f;
  const ClosedAtEnd closer(dos.Records(), f);
  dos.Records().Assign(f, name.view());
  watch_.Watch(name.view());
  watch_.RetryWatch(0, 0, "");
  // Take clears the code as it hands it over, so a failed try leaves nothing pending for the
  // rt.Check below.
  do dos.Records().Reset(f, kRecordSize);
  while (!watch_.RetryWatch(kPassWaitHundredths, io.Take(), "RESETTING ORBITS.DAT"));
  // This is the file's own count and may exceed the 100 table slots; PlanetName and PlanetDeleted
  // apply the smaller of the two.
  planet_count_ = dos.Records().FileSize(f);
  rt.Check(name.view());

  // i is the planet number: planet 1 is record 0 and table slot 0, hence the i - 1 in each seek
  // and store.
  std::int32_t i = 1;
  bool at_end = false;
  do {
    watch_.RetryWatch(0, 0, "");
    do dos.Records().Seek(f, i - 1);
    while (!watch_.RetryWatch(kPassWaitHundredths, io.Take(), "SEEKING ORBITS.DAT"));
    watch_.RetryWatch(0, 0, "");
    for (bool again = false;; again = true) {
      // A short read has moved on: the next try starts at the record's beginning again.
      if (again) {
        dos.Records().Seek(f, i - 1);
        // The result of the seek is dropped, so the code the watch gets next is that of the read.
        io.Take();
      }
      dos.Records().Read(f, *scan_record_);
      if (watch_.RetryWatch(kPassWaitHundredths, io.Take(), "READING ORBITS.DAT")) break;
    }
    (*planet_table_)[static_cast<std::size_t>(i - 1)] = ParsePlanetRecord(*scan_record_);
    // After planet 100 is stored i becomes 101, and the loop ends before a store past the last
    // slot.
    ++i;
    // The table holds 100 planets; planets past them are never shown.
    if (i > kTableSize) break;
    at_end = dos.Records().Eof(f);
    rt.Check(name.view());
  } while (!at_end);
  // Only read from, so nothing can be lost at the close; its result is of no use.
  dos.Records().Close(f);
  // Cleared all the same, or the next checked step would take the code for its own failure.
  io.Take();
}

// Opens the file, finds the record and reads it into chosen_record_, waiting only while access is
// denied; any other failure ends the program. The table filled by the full pass is not touched.
void PlanetFile::ReadPlanetRecord(const Str255& game_dir, std::int32_t planet) {
  platform::Dos& dos = steps_.dos;
  platform::IoStatus& io = steps_.io;
  runtime::Runtime& rt = steps_.rt;
  const Str255 name = game_dir + "ORBITS.DAT";
  platform::RecordFile f;
  const ClosedAtEnd closer(dos.Records(), f);
  dos.Records().Assign(f, name.view());
  if (planet <= 0) RecordReadFailed(f);
  // Deny-write keeps writers out while the file is open here, and the open is refused while
  // another program has it open for writing.
  share::SetShareMode(dos, share::ShareReadDenyWrite);
  std::uint16_t code = 0;
  {
    policy::HeldWait wait(rt.Con(), dos.Names(), name.view());
    do {
      dos.Records().Reset(f, kRecordSize);
      code = io.Take();
      if (code == kAccessDenied) wait.Pause();
    } while (code == kAccessDenied && !wait.TimedOut());
  }
  // Still held by a writer after the wait: as for the record read, a message and a halt.
  if (code == kAccessDenied) RecordReadFailed(f);
  if (code != 0) {
    out_.WriteCodedLine("Orbits.dat not found!  Re unzip ORBT200.ZIP!  This file is in it.");
    out_.WriteCodedLine("Halting!");
    rt.EndProgram(0);
  }
  const std::int32_t count = dos.Records().FileSize(f);
  rt.Check(name.view());
  planet_count_ = count;
  // With 50 records, planet 80 becomes 51, and the seek goes to record 50, the end of the file,
  // and no further.
  if (planet > count + 1) planet = count + 1;
  dos.Records().Seek(f, planet - 1);
  rt.Check(name.view());

  policy::HeldWait wait(rt.Con(), dos.Names(), name.view());
  do {
    dos.Records().Read(f, *chosen_record_);
    code = io.Take();
    if (code == kAccessDenied) {
      wait.Pause();
      // A refused read may have moved the position, so the next try seeks again; the seek's code
      // is dropped to leave only the read's.
      dos.Records().Seek(f, planet - 1);
      io.Take();
    }
  } while (code == kAccessDenied && !wait.TimedOut());
  // Covers both ways out of the loop: a wait that ran out still holds kAccessDenied, and other
  // errors leave at once.
  if (code != 0) RecordReadFailed(f);
  dos.Records().Close(f);
  rt.Check(name.view());
}

// Does not return, and ReadPlanetRecord relies on that by going straight on after its calls. It
// may be called before the file is open, hence the test.
void PlanetFile::RecordReadFailed(platform::RecordFile& f) {
  out_.WriteCodedLine("An error occurred reading Orbit.dat!");
  out_.WriteCodedLine("Halting!!!");
  if (f.IsOpen()) steps_.dos.Records().Close(f);
  steps_.io.Take();
  steps_.rt.EndProgram(0);
}

// Before any count is taken planet_count_ is 0, so every number is turned away before the table
// pointer is followed. With 130 planets in the file, number 120 gives an empty name.
Str30 PlanetFile::PlanetName(std::int32_t planet) const {
  if (planet < 1 || planet > std::min(planet_count_, kTableSize)) return {};
  return (*planet_table_)[static_cast<std::size_t>(planet - 1)].name;
}

bool PlanetFile::PlanetDeleted(std::int32_t planet) const {
  if (planet < 1 || planet > std::min(planet_count_, kTableSize)) return false;
  return (*planet_table_)[static_cast<std::size_t>(planet - 1)].deleted != 0;
}

}  // namespace app
