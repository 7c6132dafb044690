// The text-file machinery: buffering, line ends, numbers and the pending-code rule, around
// whatever driver's routines the record holds.

#include "dos/dos_text_files.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/ascii.h"
#include "dosbase/dos_constants.h"
#include "dosbase/io_codes.h"

namespace platform {

namespace {

using ascii::kCr;
using ascii::kCtrlZ;
using ascii::kLf;

using namespace io_codes;

// A buffer_size of 0 still gives a limit of one character, and one above kBufferSize is cut to it,
// so a record with an odd size can neither stall the loops nor run past the buffer.
std::uint16_t Limit(const TextFileRecord& f) {
  return std::clamp<std::uint16_t>(f.buffer_size, 1, TextFileRecord::kBufferSize);
}

// A driver that left a routine out has nothing to do for it, except that losing the
// characters or the handle must not pass for success.
std::uint16_t Run(const TextRoutine& routine, TextFileRecord& f, std::uint16_t if_missing) {
  return routine ? routine(f) : if_missing;
}

bool IsBlank(int c) {
  return c == ' ' || c == '\t' || c == kCr || c == kLf;
}

}  // namespace

// Opening a file that is still open closes it first, which writes out its buffered text; a failure
// there is reported, but the new open goes ahead.
void DosTextFiles::OpenText(TextFileRecord& f, TextMode mode) {
  if (f.mode != TextMode::kClosed) Close(f);
  if (!f.open) {
    io_.Fail(kFileNotAssigned);
    return;
  }
  // Set before the driver's open routine runs, which gets only the record and so learns from it
  // which of the three modes is wanted.
  f.mode = mode;
  f.buffer_pos = 0;
  f.buffer_end = 0;
  if (std::uint16_t code = f.open(f); code != 0) {
    io_.Fail(code);
    f.mode = TextMode::kClosed;
    return;
  }
  // Appending matters only to the open. CanWrite and Close test for kWriting alone, so a file left
  // in kAppending would refuse text.
  if (f.mode == TextMode::kAppending) f.mode = TextMode::kWriting;
}

void DosTextFiles::Reset(TextFileRecord& f) {
  OpenText(f, TextMode::kReading);
}
void DosTextFiles::Rewrite(TextFileRecord& f) {
  OpenText(f, TextMode::kWriting);
}
void DosTextFiles::Append(TextFileRecord& f) {
  OpenText(f, TextMode::kAppending);
}

// While a code is pending nothing is read and the place in the file stays put.
bool DosTextFiles::CanRead(TextFileRecord& f) {
  if (io_.Pending() != 0) return false;
  if (f.mode == TextMode::kReading) return true;
  io_.Fail(f.mode == TextMode::kClosed ? kFileNotOpen : kNotOpenForInput);
  return false;
}

bool DosTextFiles::CanWrite(TextFileRecord& f) {
  if (io_.Pending() != 0) return false;
  if (f.mode == TextMode::kWriting) return true;
  io_.Fail(f.mode == TextMode::kClosed ? kFileNotOpen : kNotOpenForOutput);
  return false;
}

// The next character without taking it, or -1 at the end or on a driver error; callers step
// buffer_pos themselves. The driver is asked only when the buffer is used up.
int DosTextFiles::Peek(TextFileRecord& f) {
  f.buffer_end = std::min(f.buffer_end, Limit(f));
  if (f.buffer_pos >= f.buffer_end) {
    f.buffer_pos = 0;
    f.buffer_end = 0;
    if (std::uint16_t code = Run(f.in_out, f, kFileNotOpen); code != 0) {
      io_.Fail(code);
      f.buffer_pos = f.buffer_end = 0;
      return -1;
    }
    f.buffer_end = std::min(f.buffer_end, Limit(f));
    // A driver that succeeds but brings nothing means the end of the input.
    if (f.buffer_pos >= f.buffer_end) return -1;
  }
  // Unsigned, so that a byte 0xFF comes back as 255 and not as the -1 that means the end.
  return static_cast<unsigned char>(f.buffer[f.buffer_pos]);
}

// False only when CanRead refuses, and then `n` is untouched. A driver error midway still returns
// true, with the characters so far and the code pending.
bool DosTextFiles::ReadLineInto(TextFileRecord& f, char* out, std::size_t capacity,
                                std::size_t& n) {
  if (!CanRead(f)) return false;
  n = 0;
  int c;
  while ((c = Peek(f)) >= 0 && c != kCr && c != kLf && c != kCtrlZ) {
    if (n < capacity) out[n++] = static_cast<char>(c);  // past the capacity: skipped
    ++f.buffer_pos;
  }
  // The line end goes with the line; a Ctrl-Z stays, so that Eof sees it.
  if (c == kCr) {
    ++f.buffer_pos;
    // Peek refills if the CR was the buffer's last character, so a CR LF split across two fills is
    // still one line end.
    if (Peek(f) == kLf) ++f.buffer_pos;
  } else if (c == kLf) {
    ++f.buffer_pos;
  }
  return true;
}

std::int32_t DosTextFiles::ReadInt(TextFileRecord& f) {
  if (!CanRead(f)) return 0;
  int c;
  while ((c = Peek(f)) >= 0 && IsBlank(c)) ++f.buffer_pos;
  // Blanks include line ends, so the number may stand on a later line; with none before the end
  // the result is 0 and no error.
  if (c < 0 || c == kCtrlZ) return 0;
  // The whole word up to the next blank, line end or Ctrl-Z is the number, or it is none.
  bool negative = false;
  bool digits = false;
  bool bad = false;
  std::int64_t value = 0;
  bool first = true;
  while ((c = Peek(f)) >= 0 && !IsBlank(c) && c != kCtrlZ) {
    if (first && (c == '+' || c == '-')) {
      negative = c == '-';
    } else if (c >= '0' && c <= '9') {
      digits = true;
      // Stops growing once past 2^31: 2147483648 may take one more digit, 21474836489 no more.
      // That is out of range for certain, yet far from overflowing 64 bits.
      if (value <= std::int64_t{1} << 31) value = value * 10 + (c - '0');
    } else {
      bad = true;
    }
    first = false;
    ++f.buffer_pos;
  }
  if (negative) value = -value;
  if (bad || !digits || value > INT32_MAX || value < INT32_MIN) {
    // A driver error inside Peek also ends the word; its code is kept rather than covered by
    // kInvalidNumber.
    if (io_.Pending() == 0) io_.Fail(kInvalidNumber);
    return 0;
  }
  return static_cast<std::int32_t>(value);
}

// May call the driver to fill the buffer, since only a look at the next character can tell.
bool DosTextFiles::Eof(TextFileRecord& f) {
  if (f.mode != TextMode::kReading) {
    io_.Fail(f.mode == TextMode::kClosed ? kFileNotOpen : kNotOpenForInput);
    return true;
  }
  int c = Peek(f);
  return c < 0 || c == kCtrlZ;
}

// Callers check CanWrite first. The buffer goes to the driver as soon as it is full, so with a
// limit of 1 every character goes out at once.
void DosTextFiles::Put(TextFileRecord& f, std::string_view text) {
  const std::uint16_t limit = Limit(f);
  auto spill = [&] {
    if (std::uint16_t code = Run(f.in_out, f, kFileNotOpen); code != 0) {
      io_.Fail(code);
      return false;
    }
    if (f.buffer_pos < limit) return true;
    // The driver took nothing: more characters would overwrite unwritten ones.
    io_.Fail(kDiskWriteError);
    return false;
  };
  for (char c : text) {
    // Catches a buffer already full on entry, before the store below could pass the limit.
    if (f.buffer_pos >= limit && !spill()) return;
    f.buffer[f.buffer_pos++] = c;
    if (f.buffer_pos >= limit && !spill()) return;
  }
}

void DosTextFiles::Write(TextFileRecord& f, std::string_view text) {
  if (CanWrite(f)) Put(f, text);
}

void DosTextFiles::WriteInt(TextFileRecord& f, std::int32_t value) {
  Write(f, std::to_string(value));
}

void DosTextFiles::WriteLineEnd(TextFileRecord& f) {
  if (!CanWrite(f)) return;
  Put(f, "\r\n");
  if (io_.Pending() != 0) return;
  if (std::uint16_t code = Run(f.flush, f, 0); code != 0) io_.Fail(code);
}

void DosTextFiles::Close(TextFileRecord& f) {
  if (f.mode == TextMode::kClosed) {
    io_.Fail(kFileNotOpen);
    return;
  }
  std::uint16_t written = 0;
  // A failed write does not stop the close routine, so the driver still gets to release its
  // handle, and the record ends up closed either way.
  if (f.mode == TextMode::kWriting) written = Run(f.in_out, f, kFileNotOpen);
  std::uint16_t closed = Run(f.close, f, 0);
  if (written != 0) io_.Fail(written);
  if (closed != 0) io_.Fail(closed);
  f.mode = TextMode::kClosed;
  f.buffer_pos = 0;
  f.buffer_end = 0;
}

}  // namespace platform
