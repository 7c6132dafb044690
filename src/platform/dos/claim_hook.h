#pragma once
// A second sharing protocol beside our own locks: the one a DOS emulator keeps for the
// programs it runs. The DOS layer takes it after its own claim succeeded and gives it back
// before the file's description closes, at every open, create, erase, rename and replace,
// so the game's programs see our opens as they see each other's.

#include <cstdint>
#include <string>

namespace platform::dos {

enum class ClaimPurpose {
  kOpen,  // an open or create, with its DOS open-mode byte
  kMove,  // a trial claim held across an erase, rename or replace (deny all, read)
};

class ClaimHook {
 public:
  virtual ~ClaimHook() = default;
  // `fd` is open for reading on the regular file at `host_path`; our own claim on it holds.
  // 0 grants; any DOS code refuses (the caller then releases ours and reports the code).
  virtual std::uint16_t Take(int fd, const std::string& host_path, std::uint8_t open_mode,
                             ClaimPurpose purpose) = 0;
  // Called once for each granted Take, with the same `fd`, before it is closed.
  virtual void Release(int fd) = 0;
};

}  // namespace platform::dos
