#pragma once
// The record behind a text-file variable. The machinery (TextFiles: Reset, Rewrite, Append,
// ReadLine, ReadInt, Write, WriteLineEnd, Eof, Close) does the buffering and calls the four
// routines stored here; a driver is nothing but those routines.
//
// Supplying a driver: bind the record (name, handle kNoHandle, mode closed, buffer size, and
// `open`), as TextFiles::Assign does for a driver's open. The machinery calls `open` after setting
// the mode (reading, writing or appending) and clearing the buffer position and end; `open` stores
// `in_out`, `flush` and `close` for the mode it opened and turns appending into writing. Any
// routine may capture what it needs (a Dos&, its own state); each returns 0 or an I/O result code,
// which the machinery makes the pending code.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace platform {

enum class TextMode : std::uint16_t { kClosed, kReading, kWriting, kAppending };

struct TextFileRecord;
using TextRoutine = std::function<std::uint16_t(TextFileRecord&)>;

// The record owns its open handle: it moves, never copies, and the record it was moved from
// is left closed and unbound, so no two records can close the same handle.
struct TextFileRecord {
  static constexpr std::uint16_t kNoHandle = 0xFFFF;
  static constexpr std::uint16_t kBufferSize = 128;

  TextFileRecord() = default;
  TextFileRecord(const TextFileRecord&) = delete;
  TextFileRecord& operator=(const TextFileRecord&) = delete;
  TextFileRecord(TextFileRecord&& other) noexcept { *this = std::move(other); }
  TextFileRecord& operator=(TextFileRecord&& other) noexcept {
    if (this != &other) {
      handle = std::exchange(other.handle, kNoHandle);
      mode = std::exchange(other.mode, TextMode::kClosed);
      buffer_size = other.buffer_size;
      buffer_pos = std::exchange(other.buffer_pos, 0);
      buffer_end = std::exchange(other.buffer_end, 0);
      open = std::exchange(other.open, nullptr);
      in_out = std::exchange(other.in_out, nullptr);
      flush = std::exchange(other.flush, nullptr);
      close = std::exchange(other.close, nullptr);
      name = std::move(other.name);
      buffer = other.buffer;
    }
    return *this;
  }
  ~TextFileRecord() = default;

  std::uint16_t handle = kNoHandle;
  TextMode mode = TextMode::kClosed;
  std::uint16_t buffer_size = kBufferSize;  // the machinery never goes past kBufferSize
  std::uint16_t buffer_pos = 0;             // next character to read or write
  std::uint16_t buffer_end = 0;             // valid characters when reading
  TextRoutine open;
  TextRoutine in_out;  // reading: refill the buffer; writing: write out buffer_pos characters
  TextRoutine flush;   // after a line end
  TextRoutine close;
  std::string name;  // kept whole: a cut name would open some other file
  std::array<char, kBufferSize> buffer{};
};

}  // namespace platform
