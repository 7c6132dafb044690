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
    }
    return *this;
  }
  ~RecordFile() = default;

  std::uint16_t handle = kNoHandle;
  std::uint16_t record_size = 128;
  std::string name;

  bool IsOpen() const { return handle != kNoHandle; }
};

}  // namespace platform
