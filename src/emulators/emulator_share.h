#pragma once
// DOS sharing as the DOS emulators on this machine see it. The game's own programs often run
// under dosemu2 or DOSBox-X with the game directory as one of their drives, and each of them
// turns a DOS open into host locks of its own design. A claim here speaks both designs beside
// our own locks, so that their programs and ours refuse each other as DOS would:
//
// - dosemu2: locks are directories under a lock root (/tmp/dosemu2_<uid> of the user it runs
//   as: by default ours and that of the owner of each file we open), held with flock(),
//   each with a small owner file inside, locked too, by which a dead owner is recognised and
//   its leftovers collected. A file is known by its key, the host path as dosemu2 builds it
//   from the drive root, with `/` written `\`. A per-file mutex is held around the test and
//   the take; the markers (open at all; compatibility or sharing mode; read, write; deny
//   read, deny write) stay held for as long as the file is open. A root or group that
//   another user could change is never used (emulator_lock_dirs.h); a lock that cannot be
//   taken refuses the open.
// - DOSBox-X: one lock at byte 0x100000000 of the data file itself: a read lock for deny
//   write with read access, a write lock for deny read with write access, either for deny
//   all, none for compatibility and deny none. Our lock there is an open-file-description
//   lock, which its process-owned locks meet.
//
// Where a scheme cannot tell two DOS modes apart, we refuse what either DOS or the scheme
// refuses; where dosemu2 grants what DOS refuses (read-only opens, as DOS 7 grants them),
// our opens get dosemu2's answer against its programs' locks, while between our own opens
// our own locks answer as DOS does. A dosemu2 lock root that does not exist means no dosemu2
// has run since /tmp was last cleared, and costs one lstat() per 100 ms; the DOSBox-X byte
// costs one lock call per open. A root that exists is opened and checked once for the run,
// then at every claim compared with what lstat finds at its path, and its groups fstat()ed;
// at its first claim and then every half minute it is swept of what processes that are gone
// left there.
//
// Which schemes are spoken is in emulator_settings.h; each scheme's locks in
// emulator_dosemu2_claim.h (over the lock directories of emulator_dosemu2.h) and
// emulator_dosboxx.h; here, the claim of both for one open.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "emulators/emulator_dosemu2.h"
#include "emulators/emulator_settings.h"

namespace platform::dos {

// dosemu2's name for a host file: the path with `/` written `\`.
std::string Dosemu2Key(std::string_view host_path);

// The emulators' part of one DOS open: its dosemu2 markers and its DOSBox-X byte. Given
// back when released or destroyed, which must happen before the open's descriptor closes.
class EmulatorClaim {
 public:
  EmulatorClaim() = default;
  EmulatorClaim(EmulatorClaim&& other) noexcept;
  EmulatorClaim& operator=(EmulatorClaim&& other) noexcept;
  EmulatorClaim(const EmulatorClaim&) = delete;
  EmulatorClaim& operator=(const EmulatorClaim&) = delete;
  ~EmulatorClaim() { Release(); }

  void Release();
  bool empty() const { return locks_.empty() && byte_fd_ < 0; }

 private:
  friend class EmulatorShare;
  std::vector<Dosemu2Lock> locks_;
  int byte_fd_ = -1;  // the description that holds the byte, when one does
};

// Held while an erase, rename or replace acts: the files' dosemu2 mutexes, so that no
// dosemu2 program opens them in between.
class EmulatorChange {
 public:
  EmulatorChange() = default;
  EmulatorChange(EmulatorChange&&) noexcept = default;
  EmulatorChange& operator=(EmulatorChange&&) noexcept = default;
  EmulatorChange(const EmulatorChange&) = delete;
  EmulatorChange& operator=(const EmulatorChange&) = delete;

  void Release() { mutexes_.clear(); }
  bool empty() const { return mutexes_.empty(); }

 private:
  friend class EmulatorShare;
  std::vector<Dosemu2Lock> mutexes_;
};

// A file an erase, rename or replace touches: its host path, and a descriptor of it open for
// reading when it exists (-1 otherwise).
struct ChangeTarget {
  std::string host_path;
  int fd = -1;
  bool byte_seen_free = false;  // a look just before found DOSBox-X's byte free
};

class EmulatorShare {
 public:
  // Where the time comes from: what the dead left is swept again after a while, and a root
  // found absent is looked for again after a while.
  using Clock = std::chrono::steady_clock::time_point (*)();
  static std::chrono::steady_clock::time_point SteadyNow();

  explicit EmulatorShare(EmulatorSettings settings = {}, Clock clock = &SteadyNow);

  const EmulatorSettings& settings() const { return settings_; }

  // Claims the DOS open-mode byte `open_mode` (access in bits 0-2, sharing in bits 4-6, as
  // already checked by the caller) of the file at `host_path` for `fd`, a descriptor of that
  // file opened with that access. Returns 0 with `claim`
  // filled, or 5 when an emulator's program holds the file in a conflicting mode or its locks
  // cannot be taken; a refused claim leaves nothing behind.
  // `byte_seen_free`: our own claim's look found DOSBox-X's byte free just before.
  std::uint16_t Claim(int fd, std::string_view host_path, std::uint8_t open_mode,
                      EmulatorClaim& claim, bool byte_seen_free = false) const;

  // What Claim would answer, with nothing taken or made where a look tells; nothing when
  // only a claim can tell (a claim of the file under way, a mode that places a byte).
  std::optional<std::uint16_t> Test(int fd, std::string_view host_path, std::uint8_t open_mode,
                                    bool byte_seen_free) const;
  // Before an erase, rename or replace: 0 with the mutexes held in `change` when no
  // emulator's program has any of `targets` open; 5 otherwise (nothing held then).
  std::uint16_t ClaimChange(const std::vector<ChangeTarget>& targets, EmulatorChange& change) const;

 private:
  // The lock roots that exist, opened and checked: the configured ones, and those of the
  // users in `owners` (the owners of the files a claim is for); 5 when one exists but
  // cannot be used (a refusal, never taken for a root that is absent).
  using Roots = std::vector<std::shared_ptr<Dosemu2Root>>;
  using Owners = std::vector<uid_t>;
  std::uint16_t OpenRoots(const Owners& owners, Roots& roots) const;
  // Adds the owner of the file open at `fd` to `owners`, where its root is looked at too.
  void AddOwner(int fd, Owners& owners) const;

  // What this run knows of one root.
  struct RootState {
    std::shared_ptr<Dosemu2Root> root;  // while it is there and in use
    std::chrono::steady_clock::time_point absent_until{};
    std::chrono::steady_clock::time_point swept_at{};
    bool swept = false;  // cleared of what the dead left, at swept_at
  };
  // Puts the root at `path` into `roots` when it is there and to be trusted (another user's
  // as the owner of a game file, `file_owner`); 5 when it is there and is not.
  std::uint16_t UseRoot(RootState& s, const std::string& path, uid_t file_owner,
                        std::chrono::steady_clock::time_point now, Roots& roots) const;

  // The root of a game file's owner.
  struct OwnerRoot {
    uid_t uid;
    std::string path;  // empty where it is one of the configured roots
    RootState state;
  };

  EmulatorSettings settings_;
  Clock clock_;
  mutable std::vector<RootState> roots_;  // as settings_.dosemu2_roots
  mutable std::vector<OwnerRoot> owner_roots_;
};

}  // namespace platform::dos
