#include "share/shared_text.h"

#include <algorithm>
#include <memory>

#include "base/ascii.h"
#include "dosbase/dos_constants.h"
#include "dosbase/io_codes.h"
#include "share/share_mode.h"

namespace share {

namespace {

using platform::DosReply;
using platform::TextMode;
using namespace platform::io_codes;

constexpr std::uint16_t kBlock = 128;
using platform::ascii::kCr;
using platform::ascii::kCtrlZ;
using platform::ascii::kLf;
using platform::dos::kSeekFromEnd;
using platform::dos::kSeekFromHere;
using platform::dos::kSeekFromStart;
// How often an append goes back from making its file to opening it, when another program
// made it in between.
constexpr int kCreateTries = 10;

}  // namespace

void SharedDriver::AssignShared(TextFileRecord& f, const Str255& name, bool own_line) {
  texts_.Assign(f, name.view(),
                [this, own_line](TextFileRecord& r) { return SharedOpen(r, own_line); });
}

std::uint16_t SharedDriver::SharedOpen(TextFileRecord& f, bool own_line) {
  f.close = [this](TextFileRecord& r) { return SharedClose(r, nullptr); };
  f.flush = [this](TextFileRecord& r) { return SharedFlush(r); };
  shared_dos_error_ = 0;
  DosReply r;
  auto staged = std::make_shared<Staged>();
  switch (f.mode) {
    case TextMode::kReading:
      SetShareMode(dos_, ShareReadDenyNone);
      r = dos_.OpenHandle(f.name, dos_.OpenMode());
      f.in_out = [this](TextFileRecord& rec) { return SharedRead(rec); };
      break;
    case TextMode::kAppending: {
      SetShareMode(dos_, ShareReadWrite);
      // Held while another program has it open for writing (asked again before the write).
      const std::uint16_t writers = dos_.TestWriters(f.name);
      if (writers != 0) r = {writers, 0};
      // Only a file that is really absent is made; one that is there but refused (held by
      // the game, unreadable) must never be created over, which would empty it. Nor must
      // one that another program made since we looked: then it is opened after all.
      for (int tries = 0; writers == 0 && tries < kCreateTries; ++tries) {
        r = dos_.OpenHandle(f.name, dos_.OpenMode());
        if (r.error != kFileNotFound && r.error != kPathNotFound) break;
        // Made whole: named only at the close, with its text in it.
        r = dos_.CreateNewWhole(f.name, 0);
        staged->made = r.error == 0;
        if (r.error != kFileExists) break;
      }
      // Where the text goes is found just before it is written (whatever another program
      // appends meanwhile stays in front of it); the open only goes to the end, which also
      // refuses a file whose end no DOS position reaches.
      if (r.error == 0) {
        const auto handle = static_cast<std::uint16_t>(r.value);
        if (const std::uint16_t end = dos_.ReachesEnd(handle); end != 0) {
          dos_.CloseHandle(handle);
          r = {end, 0};
        }
      }
      staged->find_point = true;
      staged->own_line = own_line;
      f.mode = TextMode::kWriting;
      break;
    }
    default: r = dos_.CreateHandle(f.name, 0); break;
  }
  if (f.mode == TextMode::kWriting) {
    f.in_out = [this, staged](TextFileRecord& rec) { return SharedWrite(rec, *staged); };
    f.close = [this, staged](TextFileRecord& rec) { return SharedClose(rec, staged.get()); };
  }
  f.buffer_pos = 0;
  f.buffer_end = 0;
  std::uint16_t result = 0;
  if (r.error != 0) {
    shared_dos_error_ = r.error;
    f.handle = TextFileRecord::kNoHandle;
    result = r.error;
  } else {
    f.handle = static_cast<std::uint16_t>(r.value);
  }
  SetShareMode(dos_, ShareReadWrite);
  return result;
}

DosReply SharedDriver::SeekAppendPoint(std::uint16_t handle, bool* at_end, int* before) {
  if (at_end != nullptr) *at_end = false;
  if (before != nullptr) *before = -1;
  const DosReply size = dos_.SeekHandle(handle, 0, kSeekFromEnd);
  if (size.error == 0 && size.value == 0 && at_end != nullptr) *at_end = true;
  if (size.error != 0 || size.value == 0) return size;
  const std::uint32_t start = (size.value - 1) / kBlock * kBlock;
  std::uint32_t p = start;
  char block[kBlock];
  // Read where it lies: the handle stays at the end, where the place usually is.
  const DosReply got = dos_.ReadAt(handle, p, block, kBlock);
  if (got.error != 0) return got;
  // Only what lay before the end found above: bytes another program appended since are no
  // old text to write over, and the place is then the end, where ours go after theirs.
  const std::uint32_t seen = std::min(got.value, size.value - p);
  for (std::uint32_t i = 0; i < seen && block[i] != kCtrlZ; ++i) ++p;
  if (before != nullptr && p > start) *before = static_cast<unsigned char>(block[p - start - 1]);
  if (before != nullptr && p == start && p > 0) {
    // A Ctrl-Z that begins its block: the byte before it ends the block before.
    char last = 0;
    const DosReply r = dos_.ReadAt(handle, p - 1, &last, 1);
    if (r.error != 0 || r.value != 1) return r.error != 0 ? r : DosReply{kDiskReadError, 0};
    *before = static_cast<unsigned char>(last);
  }
  const DosReply at = dos_.SeekHandle(handle, static_cast<std::int32_t>(p), kSeekFromStart);
  if (at.error == 0 && at_end != nullptr) *at_end = p == size.value;
  return at.error != 0 ? at : DosReply{0, p};
}

std::uint16_t SharedDriver::SharedRead(TextFileRecord& f) {
  f.buffer_pos = 0;
  f.buffer_end = 0;
  const DosReply r = dos_.ReadHandle(f.handle, f.buffer.data(), f.buffer_size);
  if (r.error != 0) return kDiskReadError;
  f.buffer_end = static_cast<std::uint16_t>(r.value);
  return 0;
}

// The text is gathered, not written block by block: a line goes to the file in one write,
// so a program killed meanwhile leaves it whole or absent, never a torn line that later
// runs would read as something.
std::uint16_t SharedDriver::SharedWrite(TextFileRecord& f, Staged& staged) {
  const std::uint16_t count = std::min(f.buffer_pos, TextFileRecord::kBufferSize);
  f.buffer_pos = 0;
  f.buffer_end = 0;
  if (staged.failed) return staged.FailedCode();
  staged.text.append(f.buffer.data(), count);
  return staged.text.size() >= kStageLimit ? WriteOut(f, staged) : 0;
}

std::uint16_t SharedDriver::WriteOut(TextFileRecord& f, Staged& staged) {
  if (staged.failed) return staged.FailedCode();
  // A later piece goes where the first went. Appending nothing still ends the file at the
  // place found (after an old Ctrl-Z).
  if (!staged.find_point) return staged.text.empty() ? 0 : PutText(f, staged);
  staged.find_point = false;
  // Place and write while no other program has the file open for writing: one that has
  // writes at the end it noted, over ours. Then nothing is written, as if the open had been
  // refused.
  if (const std::uint16_t writers = dos_.HoldAsOnlyWriter(f.handle); writers != 0) {
    staged.failed = true;
    staged.refused = writers;
    staged.text.clear();
    shared_dos_error_ = writers;
    return writers;
  }
  // Found again just before the write: whatever another program appended since the open
  // (one that takes no locks) stays in front of ours, not under it.
  int before = -1;
  const DosReply at =
      SeekAppendPoint(f.handle, &staged.at_end, staged.own_line ? &before : nullptr);
  std::uint16_t code = kDiskWriteError;
  if (at.error != 0) {
    staged.failed = true;
    staged.text.clear();
  } else {
    staged.begun_at = at.value;
    // The text before ends a line of its own first, in the same write.
    if (before >= 0 && before != kCr && before != kLf) staged.text.insert(0, "\r\n");
    code = PutText(f, staged);
  }
  dos_.LetOthersOpen(f.handle);
  return code;
}

std::uint16_t SharedDriver::PutText(TextFileRecord& f, Staged& staged) {
  const auto count = static_cast<std::uint16_t>(staged.text.size());
  if (staged.made) staged.made_text += staged.text;
  bool written = true;
  if (staged.at_end) {
    // Nothing follows the place: the text goes to the end as the write finds it, and
    // nothing is cut after it, where another program may have appended by now. Where no
    // one else has the file open, and new opens wait, the end stays where it was found.
    if (count == 0) return 0;
    const DosReply r = dos_.HeldAlone(f.handle)
                           ? dos_.WriteHandle(f.handle, staged.text.data(), count)
                           : dos_.WriteAtEnd(f.handle, staged.text.data(), count);
    staged.text.clear();
    if (r.error == 0 && r.value == count) return 0;
    staged.failed = true;
    if (r.value == 0) return kDiskWriteError;
    // What went out is taken back from where it really began.
    const DosReply here = dos_.SeekHandle(f.handle, 0, kSeekFromHere);
    if (here.error != 0 || here.value < r.value) return kDiskWriteError;
    staged.begun_at = here.value - r.value;
    written = false;
  } else {
    const DosReply r = dos_.WriteHandle(f.handle, staged.text.data(), count);
    staged.text.clear();
    written = r.error == 0 && r.value == count;
    // The text written last ends the file: bytes after an old Ctrl-Z must not show behind
    // it. A write of nothing cuts the file where the writing stands.
    if (written) written = dos_.WriteHandle(f.handle, nullptr, 0).error == 0;
  }
  if (written) return 0;
  // A full disk: what went out of this open's text is taken back, so the file holds the
  // new text whole or not at all.
  staged.failed = true;
  if (dos_.SeekHandle(f.handle, static_cast<std::int32_t>(staged.begun_at), kSeekFromStart).error ==
      0) {
    dos_.WriteHandle(f.handle, nullptr, 0);
  }
  return kDiskWriteError;
}

std::uint16_t SharedDriver::SharedFlush(TextFileRecord&) {
  return 0;
}

std::uint16_t SharedDriver::SharedClose(TextFileRecord& f, Staged* staged) {
  std::uint16_t written = staged != nullptr ? WriteOut(f, *staged) : 0;
  std::uint16_t code = dos_.CloseHandle(f.handle);
  // The file made for an absent list was not named: another program made the list
  // meanwhile. The text goes to that one, appended as to any list.
  for (int tries = 0; written == 0 && code == kFileExists && staged != nullptr && staged->made &&
                      tries < kCreateTries;
       ++tries) {
    SetShareMode(dos_, ShareReadWrite);
    DosReply r = dos_.OpenHandle(f.name, dos_.OpenMode());
    staged->made = r.error == kFileNotFound;
    if (staged->made) r = dos_.CreateNewWhole(f.name, 0);
    if (r.error == kFileExists) continue;
    if (r.error != 0) break;
    f.handle = static_cast<std::uint16_t>(r.value);
    staged->text = std::move(staged->made_text);
    staged->made_text.clear();
    staged->find_point = true;
    written = WriteOut(f, *staged);
    code = dos_.CloseHandle(f.handle);
  }
  // The text found no list to go to: it is not on the disk.
  if (written == 0 && code == kFileExists) code = kDiskWriteError;
  if (written != 0) code = written;
  f.handle = TextFileRecord::kNoHandle;
  f.buffer_pos = 0;
  f.buffer_end = 0;
  SetShareMode(dos_, ShareReadWrite);
  // Only a write that failed late (reported by the close) matters: that text is lost; or
  // one refused because another program writes the file, which then holds none of it.
  if (written == kAccessDenied) return written;
  return code == kDiskWriteError ? code : 0;
}

}  // namespace share
