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

// The file a claim is for, as a second protocol sees it.
struct ClaimTarget {
  int fd = -1;            // the description the DOS open asked for (its access)
  int readable_fd = -1;   // one of the same file open for reading: `fd`, or a write-only
                          // open's second description; our own claim sits on this one
  std::string host_path;  // the name it was opened by (a new file: the name it gets)
  std::uint8_t open_mode = 0;
  ClaimPurpose purpose = ClaimPurpose::kOpen;
  // Our own claim found no one's lock at or past 4 GiB: DOSBox-X's byte was free then.
  bool high_bytes_clear = false;
};

class ClaimHook {
 public:
  virtual ~ClaimHook() = default;
  // Our own claim on the regular file `target` names holds. 0 grants; any DOS code
  // refuses (the caller then drops ours with the description and reports the code).
  virtual std::uint16_t Take(const ClaimTarget& target) = 0;
  // Called once for each granted Take, with the same target, before its descriptions
  // close.
  virtual void Release(const ClaimTarget& target) = 0;
  // What Take would answer, with nothing kept.
  virtual std::uint16_t Test(const ClaimTarget& target) {
    const std::uint16_t code = Take(target);
    if (code == 0) Release(target);
    return code;
  }
};

}  // namespace platform::dos
