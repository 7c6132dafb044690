#pragma once
// What the DOS layer's text and record files ask of an open handle beyond the DOS calls.

#include <cstdint>

namespace platform {

// What the files ask of an open handle beyond the DOS calls: its host descriptor (the
// standard handles are the host's own), and what the handle calls keep of it.
class HandleHost {
 public:
  // A kept position: not known (after a move only the host knows the end of), or not kept
  // at all (a device, whose position means nothing).
  static constexpr std::int64_t kUnknown = -1;
  static constexpr std::int64_t kNotKept = -2;

  // -1 for a handle that is not open.
  virtual int HostFd(std::uint16_t handle) const = 0;
  // The kept position of a handle about to be used (read, written, moved, asked where it
  // is), null for a handle that is not ours. Being used, it forgets the size its open saw.
  virtual std::int64_t* PositionForUse(std::uint16_t handle) = 0;
  // The file's size as the open's last look at its name found it, given once, for a size
  // asked before the handle does anything else; -1 when none is kept.
  virtual std::int64_t TakeSizeSeen(std::uint16_t handle) = 0;

 protected:
  ~HandleHost() = default;
};

}  // namespace platform
