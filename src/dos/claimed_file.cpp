/*
 * Sharing claims are taken, tested and given back here for an open file, and an open file is
 * compared with what a name leads to now. Claim asks the share locks first and the hook second,
 * and remembers the hook only once it has granted. ReleaseClaims and Close rely on that memory to
 * release the hook's claim once. The StillNamed overloads end in StillNamedAt.
 */
#include "dos/claimed_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "dos/share_locks.h"

namespace platform::dos {

ClaimedFile::ClaimedFile(ClaimedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      hooked_(std::exchange(other.hooked_, nullptr)),
      hooked_target_(std::move(other.hooked_target_)) {}

ClaimedFile& ClaimedFile::operator=(ClaimedFile&& other) noexcept {
  if (this != &other) {
    // Without this, the descriptors and hook claim held so far would be overwritten and leak.
    Close();
    fd_ = std::exchange(other.fd_, -1);
    lock_fd_ = std::exchange(other.lock_fd_, -1);
    hooked_ = std::exchange(other.hooked_, nullptr);
    hooked_target_ = std::move(other.hooked_target_);
  }
  return *this;
}

std::uint16_t ClaimedFile::Claim(std::uint8_t open_mode, ClaimPurpose purpose, ClaimHook* hook,
                                 const std::string& host_path) {
  const int fd = ClaimFd();
  bool high_clear = false;
  const std::uint16_t code = purpose == ClaimPurpose::kMove
                                 ? ClaimToMove(fd, &high_clear)
                                 : ClaimShare(fd, open_mode, &high_clear);
  if (code != 0 || hook == nullptr) return code;
  ClaimTarget target{fd_, fd, host_path, open_mode, purpose, high_clear};
  if (std::uint16_t refused = hook->Take(target); refused != 0) {
    // Ours goes with the description, which the caller closes.
    return refused;
  }
  hooked_target_ = std::move(target);
  hooked_ = hook;
  return 0;
}

std::uint16_t ClaimedFile::Test(std::uint8_t open_mode, ClaimHook* hook,
                                const std::string& host_path) const {
  const int fd = ClaimFd();
  bool high_clear = false;
  const std::uint16_t code = TestShare(fd, open_mode, &high_clear);
  if (code != 0 || hook == nullptr) return code;
  return hook->Test({fd_, fd, host_path, open_mode, ClaimPurpose::kOpen, high_clear});
}

void ClaimedFile::ReleaseClaims() {
  if (fd_ < 0) return;
  // The hook goes first, while the descriptor numbers in its target are still open.
  if (hooked_ != nullptr) hooked_->Release(hooked_target_);
  hooked_ = nullptr;
  ReleaseShare(ClaimFd());
}

int ClaimedFile::Close() {
  if (fd_ < 0) return 0;
  if (hooked_ != nullptr) hooked_->Release(hooked_target_);
  hooked_ = nullptr;
  if (lock_fd_ >= 0) close(lock_fd_);
  lock_fd_ = -1;
  // fd_ is already -1 when close runs, so a failed close is not tried again; the lock descriptor
  // went earlier, so errno here belongs to the data descriptor.
  const int rc = close(std::exchange(fd_, -1));
  return rc == 0 ? 0 : errno;
}

// One write bit in any class is enough to lose the attribute: 0444 has it, 0464 does not.
bool HasReadOnlyAttribute(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool HasOtherNames(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_nlink > 1;
}

bool StillNamed(int fd, const std::string& host_path, bool follow_links) {
  struct stat open_st {};
  if (fstat(fd, &open_st) != 0) return false;
  return StillNamed(open_st, host_path, follow_links);
}

bool StillNamed(const struct stat& open_st, const std::string& host_path, bool follow_links,
                struct stat* named) {
  return StillNamedAt(open_st, AT_FDCWD, host_path, follow_links, named);
}

bool StillNamedAt(const struct stat& open_st, int dir_fd, const std::string& name,
                  bool follow_links, struct stat* named) {
  struct stat name_st {};
  // Without follow_links a symbolic link is compared as itself, so it does not match the file it
  // points to.
  const int rc = fstatat(dir_fd, name.c_str(), &name_st, follow_links ? 0 : AT_SYMLINK_NOFOLLOW);
  // Filled in whatever the answer, so a caller must check the result first.
  if (named != nullptr) *named = name_st;
  return rc == 0 && open_st.st_dev == name_st.st_dev && open_st.st_ino == name_st.st_ino;
}

}  // namespace platform::dos
