#include "emulators/emulator_lock_dirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform::dos {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr std::string_view kOwnerPrefix = "LCK..";
constexpr std::size_t kTail = 6;
// The mode dosemu2 gives a private directory before its owner file goes in.
constexpr mode_t kPrivateMode = S_IRWXU | S_IRWXG;
// A private directory is made, filled and put in place within microseconds; one unchanged
// for this long whose owners are gone was left by a process that died in between. Short
// enough that a run's sweeps, half a minute apart, take it within a minute.
constexpr time_t kDeadAfterSeconds = 30;

bool IsTailChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool EndsInTail(std::string_view name, std::size_t before) {
  if (name.size() < before + kTail) return false;
  for (char c : name.substr(name.size() - kTail)) {
    if (!IsTailChar(c)) return false;
  }
  return true;
}

// `<name>.XXXXXX`, as a private directory is named.
bool IsPrivateName(std::string_view name) {
  return EndsInTail(name, 2) && name[name.size() - kTail - 1] == '.';
}

// `LCK..<pid>_XXXXXX`, as an owner file is named; its maker's pid, or 0.
pid_t OwnerPid(std::string_view name) {
  if (name.substr(0, kOwnerPrefix.size()) != kOwnerPrefix || !EndsInTail(name, 8)) return 0;
  const std::string_view digits =
      name.substr(kOwnerPrefix.size(), name.size() - kOwnerPrefix.size() - kTail - 1);
  if (name[name.size() - kTail - 1] != '_' || digits.empty() || digits.size() > 9) return 0;
  pid_t pid = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

bool Alive(pid_t pid) {
  return kill(pid, 0) == 0 || errno == EPERM;
}

std::string Octal(mode_t mode) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(mode & 07777));
  return buf;
}

int Checked(int fd, std::string* why, bool is_root, uid_t file_owner, struct stat* seen) {
  if (fd < 0) return -1;
  struct stat own {};
  struct stat& st = seen != nullptr ? *seen : own;
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  std::string reason = LockDirDistrust(st, is_root, file_owner);
  if (reason.empty()) return fd;
  close(fd);
  if (why != nullptr) *why = std::move(reason);
  errno = EPERM;
  return -1;
}

// Why `name` in `at` would not open as a directory: said for what lstat finds there.
void ExplainUnopened(int at, const char* name, int err, std::string* why) {
  if (why == nullptr) return;
  struct stat st {};
  if (fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
    *why = LockDirDistrust(st, false);
  } else {
    *why = std::string("cannot be opened (") + std::strerror(err) + ")";
  }
}

int OpenChecked(int at, const char* name, bool is_root, std::string* why, uid_t file_owner,
                struct stat* seen) {
  const int fd = openat(at, name, kDirFlags);
  if (fd < 0) {
    const int err = errno;
    if (err != ENOENT) ExplainUnopened(at, name, err, why);
    // A link or a file in a directory's place is refused, not a missing directory.
    errno = err == ENOTDIR || err == ELOOP ? EPERM : err;
    return -1;
  }
  return Checked(fd, why, is_root, file_owner, seen);
}

// The owner files of a private directory, when all of them are dead owners'; false when
// the directory holds anything else or an owner that may be alive.
bool DeadOwnersOnly(int dir_fd, std::vector<std::string>& owners) {
  const int list_fd = openat(dir_fd, ".", kDirFlags);
  if (list_fd < 0) return false;
  DIR* d = fdopendir(list_fd);
  if (d == nullptr) {
    close(list_fd);
    return false;
  }
  bool dead = true;
  while (const dirent* e = readdir(d)) {
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    const pid_t pid = OwnerPid(name);
    if (pid <= 0 || Alive(pid)) {
      dead = false;
      break;
    }
    const int fd = openat(dir_fd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    // Locked by nobody: shared is granted only while no owner holds it exclusively.
    const bool free =
        fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_SH | LOCK_NB) == 0;
    if (fd >= 0) close(fd);
    if (!free) {
      dead = false;
      break;
    }
    owners.emplace_back(name);
  }
  closedir(d);
  return dead;
}

}  // namespace

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) reset(std::exchange(other.fd_, -1));
  return *this;
}

void OwnedFd::reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

std::string LockDirDistrust(const struct stat& st, bool is_root, uid_t file_owner) {
  if (S_ISLNK(st.st_mode)) return "is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "is not a directory";
  if (st.st_uid != 0 && st.st_uid != file_owner && st.st_uid != geteuid()) {
    return "is owned by uid " + std::to_string(st.st_uid) + ", neither this user nor root" +
           (file_owner == kNoFileOwner
                ? ""
                : " nor the owner of the game's file (uid " + std::to_string(file_owner) + ")");
  }
  if (is_root && st.st_mode & S_ISVTX) return "";
  const bool group = st.st_mode & S_IWGRP, others = st.st_mode & S_IWOTH;
  if (!group && !others) return "";
  return std::string("is writable by ") +
         (group && others ? "its group and by others"
          : group         ? "its group"
                          : "others") +
         " (mode " + Octal(st.st_mode) + ")";
}

int OpenLockRoot(const std::string& path, std::string* why, uid_t file_owner, struct stat* seen) {
  return OpenChecked(AT_FDCWD, path.c_str(), true, why, file_owner, seen);
}

int OpenLockDir(int at, std::string_view name, std::string* why, uid_t file_owner,
                struct stat* seen) {
  return OpenChecked(at, std::string(name).c_str(), false, why, file_owner, seen);
}

std::string RandomTail() {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // splitmix64 over a counter seeded once: names that differ, not secrets.
  static std::uint64_t state = [] {
    std::uint64_t seed = 0;
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed)) {
      timespec t{};
      clock_gettime(CLOCK_MONOTONIC, &t);
      seed = static_cast<std::uint64_t>(t.tv_nsec) << 20 ^ static_cast<std::uint64_t>(t.tv_sec);
    }
    return seed ^ static_cast<std::uint64_t>(getpid()) << 32;
  }();
  std::uint64_t bits = state += 0x9e3779b97f4a7c15ULL;
  bits = (bits ^ (bits >> 30)) * 0xbf58476d1ce4e5b9ULL;
  bits = (bits ^ (bits >> 27)) * 0x94d049bb133111ebULL;
  bits ^= bits >> 31;
  std::string tail;
  for (std::size_t i = 0; i < kTail; ++i, bits /= 62) tail += kLetters[bits % 62];
  return tail;
}

void CollectDeadPrivateDirs(int root_fd, uid_t ours) {
  const int list_fd = openat(root_fd, ".", kDirFlags);
  if (list_fd < 0) return;
  DIR* d = fdopendir(list_fd);
  if (d == nullptr) {
    close(list_fd);
    return;
  }
  std::vector<std::string> candidates;
  while (const dirent* e = readdir(d)) {
    if ((e->d_type == DT_DIR || e->d_type == DT_UNKNOWN) && IsPrivateName(e->d_name)) {
      candidates.emplace_back(e->d_name);
    }
  }
  closedir(d);
  const time_t now = time(nullptr);
  for (const std::string& name : candidates) {
    OwnedFd dir(openat(root_fd, name.c_str(), kDirFlags));
    struct stat st {};
    if (!dir.valid() || fstat(dir.get(), &st) != 0 ||
        (st.st_uid != geteuid() && st.st_uid != ours) || (st.st_mode & 07777) != kPrivateMode ||
        now - st.st_mtime < kDeadAfterSeconds) {
      continue;
    }
    std::vector<std::string> owners;
    if (!DeadOwnersOnly(dir.get(), owners)) continue;
    for (const std::string& owner : owners) unlinkat(dir.get(), owner.c_str(), 0);
    unlinkat(root_fd, name.c_str(), AT_REMOVEDIR);
  }
}

}  // namespace platform::dos
