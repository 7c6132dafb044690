#pragma once
// A file of fixed-size records, as the game's data files are: opened with the global
// open-mode byte, positioned and read one whole record at a time (Dos::Reset and friends).

#include <cstdint>
#include <string>

namespace platform {

struct RecordFile {
  static constexpr std::uint16_t kNoHandle = 0xFFFF;

  std::uint16_t handle = kNoHandle;
  std::uint16_t record_size = 128;
  std::string name;

  bool IsOpen() const { return handle != kNoHandle; }
};

}  // namespace platform
