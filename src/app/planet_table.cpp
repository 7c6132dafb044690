// The game's planet data file: the full pass that names every planet, and the read of the
// one record an install needs. The file is only ever read.

#include <algorithm>
#include <span>

#include "app/installer.h"
#include "dos/io_codes.h"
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
    if (f_.IsOpen()) dos_.Close(f_);
  }
  ClosedAtEnd(const ClosedAtEnd&) = delete;
  ClosedAtEnd& operator=(const ClosedAtEnd&) = delete;

 private:
  platform::RecordFiles& dos_;
  platform::RecordFile& f_;
};

}  // namespace

void Installer::LoadPlanetTable() {
  const Str255 name = game_dir_ + "ORBITS.DAT";
  share::SetShareMode(dos_, share::ShareReadDenyNone);
  platform::RecordFile f;
  const ClosedAtEnd closer(dos_, f);
  dos_.Assign(f, name.view());
  watch_.Watch(name.view());
  watch_.RetryWatch(0, 0, "");
  do dos_.Reset(f, kRecordSize);
  while (!watch_.RetryWatch(kPassWaitHundredths, io_.Take(), "RESETTING ORBITS.DAT"));
  planet_count_ = dos_.FileSize(f);
  rt_.Check(name.view());

  std::int32_t i = 1;
  bool at_end = false;
  do {
    watch_.RetryWatch(0, 0, "");
    do dos_.Seek(f, i - 1);
    while (!watch_.RetryWatch(kPassWaitHundredths, io_.Take(), "SEEKING ORBITS.DAT"));
    watch_.RetryWatch(0, 0, "");
    for (bool again = false;; again = true) {
      // A short read has moved on: the next try starts at the record's beginning again.
      if (again) {
        dos_.Seek(f, i - 1);
        io_.Take();
      }
      dos_.Read(f, *scan_record_);
      if (watch_.RetryWatch(kPassWaitHundredths, io_.Take(), "READING ORBITS.DAT")) break;
    }
    (*planet_table_)[static_cast<std::size_t>(i - 1)] = ParsePlanetRecord(*scan_record_);
    ++i;
    // The table holds 100 planets; planets past them are never shown.
    if (i > kTableSize) break;
    at_end = dos_.Eof(f);
    rt_.Check(name.view());
  } while (!at_end);
  // Only read from, so nothing can be lost at the close; its result is of no use.
  dos_.Close(f);
  io_.Take();
}

void Installer::ReadPlanetRecord(std::int32_t planet) {
  const Str255 name = game_dir_ + "ORBITS.DAT";
  platform::RecordFile f;
  const ClosedAtEnd closer(dos_, f);
  dos_.Assign(f, name.view());
  if (planet <= 0) RecordReadFailed(f);
  share::SetShareMode(dos_, share::ShareReadDenyWrite);
  std::uint16_t code = 0;
  {
    policy::HeldWait wait(con_, dos_, name.view());
    do {
      dos_.Reset(f, kRecordSize);
      code = io_.Take();
      if (code == kAccessDenied) wait.Pause();
    } while (code == kAccessDenied && !wait.TimedOut());
  }
  // Still held by a writer after the wait: as for the record read, a message and a halt.
  if (code == kAccessDenied) RecordReadFailed(f);
  if (code != 0) {
    out_.WriteCodedLine("Orbits.dat not found!  Re unzip ORBT200.ZIP!  This file is in it.");
    out_.WriteCodedLine("Halting!");
    rt_.EndProgram(0);
  }
  const std::int32_t count = dos_.FileSize(f);
  rt_.Check(name.view());
  planet_count_ = count;
  if (planet > count + 1) planet = count + 1;
  dos_.Seek(f, planet - 1);
  rt_.Check(name.view());

  policy::HeldWait wait(con_, dos_, name.view());
  do {
    dos_.Read(f, *chosen_record_);
    code = io_.Take();
    if (code == kAccessDenied) {
      wait.Pause();
      dos_.Seek(f, planet - 1);
      io_.Take();
    }
  } while (code == kAccessDenied && !wait.TimedOut());
  if (code != 0) RecordReadFailed(f);
  dos_.Close(f);
  rt_.Check(name.view());
}

void Installer::RecordReadFailed(platform::RecordFile& f) {
  out_.WriteCodedLine("An error occurred reading Orbit.dat!");
  out_.WriteCodedLine("Halting!!!");
  if (f.IsOpen()) dos_.Close(f);
  io_.Take();
  rt_.EndProgram(0);
}

Str30 Installer::PlanetName(std::int32_t planet) const {
  if (planet < 1 || planet > std::min(planet_count_, kTableSize)) return {};
  return (*planet_table_)[static_cast<std::size_t>(planet - 1)].name;
}

bool Installer::PlanetDeleted(std::int32_t planet) const {
  if (planet < 1 || planet > std::min(planet_count_, kTableSize)) return false;
  return (*planet_table_)[static_cast<std::size_t>(planet - 1)].deleted != 0;
}

}  // namespace app
