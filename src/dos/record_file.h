#pragma once
// A file of fixed-size records, as the game's data files are: opened with the global
// open-mode byte, positioned and read one whole record at a time (Dos::Reset and friends).

#include <cstdint>
#include <string>
#include <utility>

namespace platform {

// Owns its open handle as a text-file record does: moved, never copied, and the record it
// was moved from is left closed.
struct RecordFile {
  static constexpr std::uint16_t kNoHandle = 0xFFFF;

  RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  RecordFile(RecordFile&& other) noexcept { *this = std::move(other); }
  RecordFile& operator=(RecordFile&& other) noexcept {
    if (this != &other) {
      handle = std::exchange(other.handle, kNoHandle);
      record_size = other.record_size;
      name = std::move(other.name);
      at = other.at;
      seen_to = other.seen_to;
    }
    return *this;
  }
  ~RecordFile() = default;

  std::uint16_t handle = kNoHandle;
  std::uint16_t record_size = 128;
  std::string name;
  // Where the next read begins. The handle's own position is left alone: every read says
  // where it reads.
  std::int64_t at = 0;
  // Just past the last byte the latest read found (it reads one byte beyond the record):
  // up to there the file had bytes, so the end is not asked of the host before it.
  std::int64_t seen_to = 0;

  bool IsOpen() const { return handle != kNoHandle; }
};

}  // namespace platform
