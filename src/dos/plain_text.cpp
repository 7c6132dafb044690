// The plain text-file driver: DOS opens in compatibility sharing, standard input and output
// for the empty name, and the Ctrl-Z cut when appending.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "base/ascii.h"
#include "dos/dos_errors.h"
#include "dos/dos_text_files.h"
#include "dosbase/dos_constants.h"
#include "dosbase/io_codes.h"

namespace platform {

namespace {

using ascii::kCtrlZ;
using dos::kCompatRead;
using dos::kCompatReadWrite;
using dos::kNormalAttributes;

constexpr std::uint16_t kTailBlock = 128;

}  // namespace

void TextFiles::Assign(TextFileRecord& f, std::string_view name, TextRoutine open) {
  if (f.mode != TextMode::kClosed) Close(f);
  f.handle = TextFileRecord::kNoHandle;
  f.mode = TextMode::kClosed;
  f.buffer_size = TextFileRecord::kBufferSize;
  f.buffer_pos = 0;
  f.buffer_end = 0;
  f.name = std::string(name);
  f.open = std::move(open);
  f.in_out = nullptr;
  f.flush = nullptr;
  f.close = nullptr;
}

void DosTextFiles::Assign(TextFileRecord& f, std::string_view name) {
  TextFiles::Assign(f, name, [this](TextFileRecord& r) { return PlainOpen(r); });
}

std::uint16_t DosTextFiles::PlainOpen(TextFileRecord& f) {
  const bool reading = f.mode == TextMode::kReading;
  f.in_out = reading ? TextRoutine([this](TextFileRecord& r) { return PlainRead(r); })
                     : TextRoutine([this](TextFileRecord& r) { return PlainWrite(r); });
  f.flush = [this](TextFileRecord& r) { return PlainFlush(r); };
  f.close = [this](TextFileRecord& r) { return PlainClose(r); };

  if (f.name.empty()) {
    f.handle = reading ? kStdIn : kStdOut;
  } else {
    DosReply r;
    switch (f.mode) {
      case TextMode::kReading: r = handles_.OpenHandle(f.name, kCompatRead); break;
      case TextMode::kAppending: r = handles_.OpenHandle(f.name, kCompatReadWrite); break;
      default: r = handles_.CreateHandle(f.name, kNormalAttributes); break;
    }
    if (r.error != 0) {
      f.handle = TextFileRecord::kNoHandle;
      return r.error;
    }
    f.handle = static_cast<std::uint16_t>(r.value);
    if (f.mode == TextMode::kAppending) {
      if (std::uint16_t code = CutAtCtrlZ(f.handle); code != 0) {
        handles_.CloseHandle(f.handle);
        f.handle = TextFileRecord::kNoHandle;
        return code;
      }
    }
  }
  if (f.mode == TextMode::kAppending) f.mode = TextMode::kWriting;
  return 0;
}

// An editor's end-of-text mark in the last 128 bytes would hide everything written after
// it, so the file ends at the first one there; writing then goes on at the end. Host offsets
// throughout: the last bytes of a file past 4 GiB lie beyond any DOS position.
std::uint16_t DosTextFiles::CutAtCtrlZ(std::uint16_t handle) {
  const int fd = host_.HostFd(handle);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return io_codes::kInvalidHandle;
  // A device has no end to search, and reading a terminal would wait for someone to type.
  if (!S_ISREG(st.st_mode)) return 0;
  const off_t start = st.st_size > kTailBlock ? st.st_size - kTailBlock : 0;
  char tail[kTailBlock];
  ssize_t got = 0;
  do {
    got = pread(fd, tail, static_cast<std::size_t>(st.st_size - start), start);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return dos::DosCode(errno, dos::ErrnoUse::kRead);
  const char* z = std::find(tail, tail + got, kCtrlZ);
  if (z != tail + got && ftruncate(fd, start + (z - tail)) != 0) {
    return dos::DosCode(errno, dos::ErrnoUse::kWrite);
  }
  const off_t end = lseek(fd, 0, SEEK_END);
  if (std::int64_t* at = host_.PositionForUse(handle);
      at != nullptr && *at != HandleHost::kNotKept) {
    *at = end < 0 ? HandleHost::kUnknown : end;
  }
  if (end < 0) return dos::DosCode(errno, dos::ErrnoUse::kName);
  return 0;
}

std::uint16_t DosTextFiles::PlainRead(TextFileRecord& f) {
  f.buffer_pos = 0;
  f.buffer_end = 0;
  DosReply r = handles_.ReadHandle(f.handle, f.buffer.data(),
                                   std::min(f.buffer_size, TextFileRecord::kBufferSize));
  if (r.error != 0) return r.error;
  f.buffer_end = static_cast<std::uint16_t>(r.value);
  return 0;
}

std::uint16_t DosTextFiles::PlainWrite(TextFileRecord& f) {
  const std::uint16_t count = std::min(f.buffer_pos, TextFileRecord::kBufferSize);
  f.buffer_pos = 0;
  f.buffer_end = 0;
  if (count == 0) return 0;
  DosReply r = handles_.WriteHandle(f.handle, f.buffer.data(), count);
  if (r.error != 0) return r.error;
  return r.value < count ? io_codes::kDiskWriteError : 0;
}

// A file gets its characters when the buffer fills or at the close; the screen gets each
// line as it ends.
std::uint16_t DosTextFiles::PlainFlush(TextFileRecord& f) {
  return f.handle == kStdOut ? PlainWrite(f) : 0;
}

std::uint16_t DosTextFiles::PlainClose(TextFileRecord& f) {
  std::uint16_t code = handles_.CloseHandle(f.handle);
  f.handle = TextFileRecord::kNoHandle;
  return code;
}

}  // namespace platform
