#pragma once
// One open description of a host file together with the sharing claims taken for it. It
// owns both: moving it hands them on, closing or destroying it gives them back.

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "dosbase/claim_hook.h"

namespace platform::dos {

class ClaimedFile {
 public:
  ClaimedFile() = default;
  // `lock_fd` (or -1): a second, read-only description of the same file, for a write-only
  // open's claim.
  ClaimedFile(int fd, int lock_fd) : fd_(fd), lock_fd_(lock_fd) {}
  ClaimedFile(ClaimedFile&& other) noexcept;
  ClaimedFile& operator=(ClaimedFile&& other) noexcept;
  ClaimedFile(const ClaimedFile&) = delete;
  ClaimedFile& operator=(const ClaimedFile&) = delete;
  ~ClaimedFile() { Close(); }

  int fd() const { return fd_; }
  // Gives a write-only open its read-only description for the claim.
  void AttachLockFd(int lock_fd) { lock_fd_ = lock_fd; }
  bool IsOpen() const { return fd_ >= 0; }

  // Our own claim first, then the hook's (when there is one). 0, a DOS code, or
  // kClaimOnTheMove; nothing stays claimed unless it is 0.
  std::uint16_t Claim(std::uint8_t open_mode, ClaimPurpose purpose, ClaimHook* hook,
                      const std::string& host_path);
  // What Claim for an open would answer, with nothing claimed afterwards.
  std::uint16_t Test(std::uint8_t open_mode, ClaimHook* hook, const std::string& host_path) const;

  // Gives the claims back, ours and the hook's, the file staying open.
  void ReleaseClaims();
  // Gives the claims back and closes; the errno of closing the data description, or 0.
  int Close();

 private:
  int ClaimFd() const { return lock_fd_ >= 0 ? lock_fd_ : fd_; }

  int fd_ = -1;
  int lock_fd_ = -1;
  ClaimHook* hooked_ = nullptr;  // the hook whose claim this holds
  ClaimTarget hooked_target_;    // what it was granted for
};

// The DOS read-only attribute: a regular file without any write permission bit. Root could
// write it anyway; DOS would not, and neither do we.
bool HasReadOnlyAttribute(const struct stat& st);
// A regular file that another name (a hard link, maybe in some other directory) leads to
// as well: writing it here would write that other file, which could be any on the host.
bool HasOtherNames(const struct stat& st);

// The name still leads to the file open in `fd`: checked after a claim, because a program
// that erased or renamed the file in between held its own claim while it did.
bool StillNamed(int fd, const std::string& host_path, bool follow_links);
// The same, with the open file's own stat taken already.
bool StillNamed(const struct stat& open_st, const std::string& host_path, bool follow_links,
                struct stat* named = nullptr);
// The same for `name` in the directory `dir_fd`.
bool StillNamedAt(const struct stat& open_st, int dir_fd, const std::string& name,
                  bool follow_links, struct stat* named = nullptr);

}  // namespace platform::dos
