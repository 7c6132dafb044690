#include "dos/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include "base/ascii.h"
#include "dos/io_codes.h"

namespace platform::dos {

namespace {

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

Dir OpenDir(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* d = fdopendir(fd);
  if (d == nullptr) close(fd);
  return Dir(d);
}

bool AllDigits(const char* s) {
  if (*s == '\0') return false;
  for (; *s != '\0'; ++s) {
    if (*s < '0' || *s > '9') return false;
  }
  return true;
}

// The open descriptors of every process we may look into, as `fuser` finds them; with
// `writers`, only those open for writing.
bool OpenElsewhere(int fd, const struct stat& file, bool writers = false) {
  const Dir proc = OpenDir("/proc");
  if (!proc) return false;
  const pid_t self = getpid();
  while (const dirent* p = readdir(proc.get())) {
    if (!AllDigits(p->d_name)) continue;
    const bool ours = std::atol(p->d_name) == self;
    const Dir fds = OpenDir(std::string("/proc/") + p->d_name + "/fd");
    if (!fds) continue;  // gone, or not ours to see
    while (const dirent* e = readdir(fds.get())) {
      if (!AllDigits(e->d_name)) continue;
      if (ours && (std::atoi(e->d_name) == fd || std::atoi(e->d_name) == dirfd(fds.get())))
        continue;
      struct stat st {};
      if (fstatat(dirfd(fds.get()), e->d_name, &st, 0) != 0) continue;
      if (S_ISREG(st.st_mode) && st.st_dev == file.st_dev && st.st_ino == file.st_ino &&
          (!writers || DescriptorWrites(p->d_name, e->d_name))) {
        return true;
      }
    }
  }
  return false;
}

bool EndsWithIgnoringCase(const char* name, const std::string& tail) {
  const std::string s(name);
  if (s.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (ascii::Upper(s[s.size() - tail.size() + i]) != ascii::Upper(tail[i])) return false;
  }
  return true;
}

}  // namespace

bool LeaseIntact(int fd) {
  return fcntl(fd, F_GETLEASE) == F_WRLCK;
}

void EndLease(int fd) {
  (void)fcntl(fd, F_SETLEASE, F_UNLCK);
}

namespace {

// A lease of `kind` on `fd`; false with errno saying why not.
bool TakeLease(int fd, int kind) {
  // An opener breaking the lease signals its holder, by default with SIGIO, which ends a
  // process. No one needs telling (the lease goes within microseconds anyway): the signal is
  // one that is ignored unless asked for, and then sent to no one at all.
  (void)fcntl(fd, F_SETSIG, SIGURG);
  if (fcntl(fd, F_SETLEASE, kind) != 0) return false;
  (void)fcntl(fd, F_SETOWN, 0);
  return true;
}

}  // namespace

std::uint16_t OnlyOpenHere(int fd, bool* leased) {
  if (leased != nullptr) *leased = false;
  if (TakeLease(fd, F_WRLCK)) {
    if (leased != nullptr) *leased = true;
    return 0;
  }
  if (errno == EAGAIN || errno == EBUSY) return io_codes::kAccessDenied;
  struct stat st {};
  if (fstat(fd, &st) != 0) return io_codes::kAccessDenied;
  return OpenElsewhere(fd, st) ? io_codes::kAccessDenied : 0;
}

bool DescriptorWrites(const std::string& pid, const std::string& fd) {
  const std::string info = "/proc/" + pid + "/fdinfo/" + fd;
  const int in = open(info.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;  // closed meanwhile
  char text[512];
  const ssize_t n = read(in, text, sizeof text - 1);
  close(in);
  if (n <= 0) return false;
  text[n] = '\0';
  // "flags:\t02100002": the open's flags in octal, the access mode in their lowest bits.
  const char* flags = std::strstr(text, "flags:");
  if (flags == nullptr) return false;
  const long value = std::strtol(flags + 6, nullptr, 8);
  return (value & O_ACCMODE) != O_RDONLY;
}

std::uint16_t NoOtherWriter(int fd, bool* leased) {
  if (leased != nullptr) *leased = false;
  if (TakeLease(fd, F_WRLCK)) {
    if (leased != nullptr) *leased = true;
    return 0;
  }
  // Someone else has it open (or no lease is ours to take): a writer among them holds it.
  struct stat st {};
  if (fstat(fd, &st) != 0) return io_codes::kAccessDenied;
  return OpenElsewhere(fd, st, true) ? io_codes::kAccessDenied : 0;
}

int WritersByLease(int fd) {
  if (TakeLease(fd, F_RDLCK)) {
    (void)fcntl(fd, F_SETLEASE, F_UNLCK);
    return 0;
  }
  return errno == EAGAIN ? io_codes::kAccessDenied : -1;
}

std::uint16_t SyncData(int fd) {
  int rc;
  do rc = fdatasync(fd);
  while (rc != 0 && errno == EINTR);
  if (rc == 0 || errno == EINVAL || errno == EROFS) return 0;
  return io_codes::kDiskWriteError;
}

std::uint16_t SyncDirectory(const std::string& dir_path) {
  const int held = UpdateLock::HeldDirectory(dir_path);
  const int fd = held >= 0 ? held : open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory this user may not read cannot be synced by it; nothing failed.
  if (fd < 0) return errno == EACCES || errno == EPERM ? 0 : io_codes::kDiskWriteError;
  int rc;
  do rc = fsync(fd);
  while (rc != 0 && errno == EINTR);
  const bool failed = rc != 0 && errno != EINVAL && errno != EROFS;
  if (fd != held) close(fd);
  return failed ? io_codes::kDiskWriteError : 0;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  return cut == 0 || cut == std::string::npos ? std::string(1, '/') : path.substr(0, cut);
}

bool AdoptNew(int fd, const std::string& dir_path, mode_t like_mode, struct stat* made) {
  struct stat dir {
  }, now{};
  if (fstat(fd, &now) != 0) return false;
  if (made != nullptr) *made = now;
  if (geteuid() == 0 && stat(dir_path.c_str(), &dir) == 0 &&
      (now.st_uid != dir.st_uid || now.st_gid != dir.st_gid)) {
    if (fchown(fd, dir.st_uid, dir.st_gid) != 0) return true;
  }
  if (like_mode == 0) return true;
  // A directory keeps the set-group-ID bit it inherited, so its own new files keep the group.
  const mode_t keep = S_ISDIR(now.st_mode) ? (now.st_mode & S_ISGID) : 0;
  const mode_t want = (like_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) | keep;
  if ((now.st_mode & 07777) != want) (void)fchmod(fd, want);
  return true;
}

mode_t SiblingMode(const std::string& dir_path, const std::string& extension,
                   const std::string& except) {
  const Dir d = OpenDir(dir_path);
  if (!d) return 0;
  while (const dirent* e = readdir(d.get())) {
    if (!EndsWithIgnoringCase(e->d_name, extension) || except == e->d_name) continue;
    struct stat st {};
    if (fstatat(dirfd(d.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode)) return st.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO);
  }
  return 0;
}

namespace {
// The update locks this process holds, newest first.
UpdateLock* g_held_locks = nullptr;
std::mutex g_held_mutex;
}  // namespace

std::uint16_t UpdateLock::Take(const std::string& dir_path, int wait_ms, bool* no_dir) {
  Release();
  const int fd = open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (no_dir != nullptr) *no_dir = errno == ENOENT || errno == ENOTDIR;
    return 0;  // no directory to lock: the operation itself will say what is wrong
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) break;  // no locks here: as without them
    if (std::chrono::steady_clock::now() >= deadline) {
      close(fd);
      return io_codes::kAccessDenied;
    }
    timespec pause{0, 2 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  fd_ = fd;
  path_ = dir_path;
  const std::lock_guard<std::mutex> held(g_held_mutex);
  next_ = g_held_locks;
  g_held_locks = this;
  return 0;
}

void UpdateLock::Release() {
  if (fd_ < 0) return;
  const std::lock_guard<std::mutex> held(g_held_mutex);
  for (UpdateLock** at = &g_held_locks; *at != nullptr; at = &(*at)->next_) {
    if (*at == this) {
      *at = next_;
      break;
    }
  }
  close(fd_);
  fd_ = -1;
  next_ = nullptr;
}

int UpdateLock::HeldDirectory(const std::string& dir_path) {
  const std::lock_guard<std::mutex> held(g_held_mutex);
  for (const UpdateLock* l = g_held_locks; l != nullptr; l = l->next_) {
    if (l->path_ == dir_path) return l->fd_;
  }
  return -1;
}

std::uint16_t TakeFingerprint(int fd, Fingerprint& out) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return io_codes::kDiskReadError;
  out = Fingerprint{st.st_dev, st.st_ino, 0, 0};
  // FNV-1a over every byte: any change of content shows, also one of the same length.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  std::array<unsigned char, 64 * 1024> buf;
  off_t at = 0;
  // As far as the size just seen: bytes appended since belong to a later fingerprint,
  // whose size then differs.
  while (at < st.st_size) {
    const ssize_t n = pread(fd, buf.data(), buf.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return io_codes::kDiskReadError;
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i)
      hash = (hash ^ buf[static_cast<std::size_t>(i)]) * 0x100000001b3ull;
    at += n;
  }
  out.size = static_cast<std::uint64_t>(at);
  out.hash = hash;
  return 0;
}

}  // namespace platform::dos
