#include "dos/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <utility>

#include "base/ascii.h"
#include "base/whole_file.h"
#include "dos/dos_errors.h"
#include "dosbase/io_codes.h"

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
  const pid_t self = getpid();
  return AnyDescriptor([&](const char* pid, int fds, const char* name) {
    if (std::atol(pid) == self && (std::atoi(name) == fd || std::atoi(name) == fds)) return false;
    struct stat st {};
    if (fstatat(fds, name, &st, 0) != 0) return false;
    return S_ISREG(st.st_mode) && st.st_dev == file.st_dev && st.st_ino == file.st_ino &&
           (!writers || DescriptorWrites(pid, name));
  });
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

bool AnyDescriptor(const std::function<bool(const char* pid, int fds, const char* fd)>& seen) {
  const Dir proc = OpenDir("/proc");
  if (!proc) return false;
  while (const dirent* p = readdir(proc.get())) {
    if (!AllDigits(p->d_name)) continue;
    const Dir fds = OpenDir(std::string("/proc/") + p->d_name + "/fd");
    if (!fds) continue;  // gone, or not ours to see
    while (const dirent* e = readdir(fds.get())) {
      if (AllDigits(e->d_name) && seen(p->d_name, dirfd(fds.get()), e->d_name)) return true;
    }
  }
  return false;
}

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
  // one whose default is to be ignored, and this program never asks for it, so the kernel
  // drops it unsent.
  (void)fcntl(fd, F_SETSIG, SIGURG);
  return fcntl(fd, F_SETLEASE, kind) == 0;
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
  // Empty when closed meanwhile.
  const std::string text = ReadWholeFile("/proc/" + pid + "/fdinfo/" + fd, 511);
  // "flags:\t02100002": the open's flags in octal, the access mode in their lowest bits.
  const std::size_t flags = text.find("flags:");
  if (flags == std::string::npos) return false;
  const long value = std::strtol(text.c_str() + flags + 6, nullptr, 8);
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
  if (const int held = HeldDirectory(dir_path); held >= 0) return SyncDirectory(held);
  const int fd = open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory this user may not read cannot be synced by it; nothing failed.
  if (fd < 0) return errno == EACCES || errno == EPERM ? 0 : io_codes::kDiskWriteError;
  int rc;
  do rc = fsync(fd);
  while (rc != 0 && errno == EINTR);
  const bool failed = rc != 0 && errno != EINVAL && errno != EROFS;
  close(fd);
  return failed ? io_codes::kDiskWriteError : 0;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  return cut == 0 || cut == std::string::npos ? std::string(1, '/') : path.substr(0, cut);
}

bool AdoptNew(int fd, int dir_fd, mode_t like_mode, struct stat* made) {
  struct stat dir {
  }, now{};
  if (fstat(fd, &now) != 0) return false;
  if (made != nullptr) *made = now;
  if (geteuid() == 0 && fstat(dir_fd, &dir) == 0 &&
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

mode_t SiblingMode(int dir_fd, const std::string& extension, const std::string& except) {
  const int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  DIR* opened = fdopendir(fd);
  if (opened == nullptr) close(fd);
  const Dir d(opened);
  if (!d) return 0;
  while (const dirent* e = readdir(d.get())) {
    if (!EndsWithIgnoringCase(e->d_name, extension) || except == e->d_name) continue;
    struct stat st {};
    if (fstatat(dirfd(d.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Its owner may write the new file whatever the sibling's bits: DOS makes files
    // without the read-only attribute.
    if (S_ISREG(st.st_mode)) return (st.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) | S_IWUSR;
  }
  return 0;
}

namespace {

// How many links one way may pass through, as the kernel allows.
constexpr int kMaxLinks = 40;

bool LinkFollowed(uid_t link_owner, uid_t target_owner) {
  return link_owner == 0 || link_owner == geteuid() || link_owner == target_owner;
}

// `path` from the directory `at` (or from the root, for an absolute path), one part at a
// time, each link on the way read and checked before it is followed: a descriptor for the
// path alone, or -1 with errno.
int WalkTo(int at, std::string_view path, int& links) {
  int fd = path.starts_with('/') ? open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                 : fcntl(at, F_DUPFD_CLOEXEC, 0);
  while (fd >= 0 && !path.empty()) {
    const std::size_t cut = path.find('/');
    const std::string part(path.substr(0, cut));
    path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
    if (part.empty() || part == ".") continue;
    int next = openat(fd, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (next >= 0 && fstat(next, &st) != 0) {
      close(next);
      next = -1;
    }
    if (next >= 0 && S_ISLNK(st.st_mode)) {
      // The link read through its own descriptor: the one whose owner was just seen.
      char target[4096];
      const ssize_t n = readlinkat(next, "", target, sizeof target - 1);
      close(next);
      next = -1;
      if (++links > kMaxLinks) {
        errno = ELOOP;
      } else if (n > 0) {
        next = WalkTo(fd, std::string_view(target, static_cast<std::size_t>(n)), links);
        struct stat to {};
        if (next >= 0 && (fstat(next, &to) != 0 || !LinkFollowed(st.st_uid, to.st_uid))) {
          close(next);
          next = -1;
          errno = EPERM;
        }
      } else {
        errno = n == 0 ? ENOENT : errno;
      }
    } else if (next >= 0 && !S_ISDIR(st.st_mode) && !path.empty()) {
      close(next);
      next = -1;
      errno = ENOTDIR;
    }
    const int err = errno;
    close(fd);
    errno = err;
    fd = next;
  }
  return fd;
}

}  // namespace

int OpenDirectory(const std::string& dir_path) {
  return OpenDirectoryIn(AT_FDCWD, dir_path);
}

int OpenDirectoryIn(int at, const std::string& name) {
  // With no link on the way (the usual case) one call opens it.
  open_how how{};
  how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  int fd = static_cast<int>(syscall(SYS_openat2, at, name.c_str(), &how, sizeof how));
  if (fd >= 0 || errno == ENOENT || errno == ENOTDIR) return fd;
  int links = 0;
  const int path_fd = WalkTo(at, name, links);
  if (path_fd < 0) return -1;
  struct stat st {};
  if (fstat(path_fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
    close(path_fd);
    errno = ENOTDIR;
    return -1;
  }
  // Readable where it may be read (a sync needs that), else for the names in it alone.
  fd = openat(path_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return path_fd;
  close(path_fd);
  return fd;
}

std::string RefusedLinkOn(const std::string& path) {
  for (std::size_t cut = path.find('/', 1);; cut = path.find('/', cut + 1)) {
    const std::string part = path.substr(0, cut);
    struct stat link {
    }, to{};
    if (lstat(part.c_str(), &link) != 0) return "";
    if (S_ISLNK(link.st_mode) && stat(part.c_str(), &to) == 0 &&
        !LinkFollowed(link.st_uid, to.st_uid)) {
      char target[4096];
      const ssize_t n = readlink(part.c_str(), target, sizeof target - 1);
      return part + " is a symbolic link of user " + std::to_string(link.st_uid) + " to " +
             (n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?") +
             ", a directory of user " + std::to_string(to.st_uid);
    }
    if (cut == std::string::npos) return "";
  }
}

namespace {

// A directory below one that is held is opened from the nearest held one above it, not by
// its path: the way down to that one is not taken again, whatever it leads to now.
int OpenBesideHeld(const std::string& dir_path) {
  for (std::size_t cut = dir_path.size(); dir_path != "/" && cut > 0;) {
    cut = dir_path.find_last_of('/', cut - 1);
    if (cut == std::string::npos) break;
    const int above = HeldDirectory(cut == 0 ? std::string(1, '/') : dir_path.substr(0, cut));
    if (above >= 0) return OpenDirectoryIn(above, dir_path.substr(cut + 1));
  }
  return OpenDirectory(dir_path);
}

}  // namespace

DirRef::DirRef(DirRef&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), owned_(std::exchange(other.owned_, false)) {}

DirRef& DirRef::operator=(DirRef&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    owned_ = std::exchange(other.owned_, false);
  }
  return *this;
}

std::uint16_t DirRef::Open(const std::string& dir_path) {
  Close();
  if (const int held = HeldDirectory(dir_path); held >= 0) {
    fd_ = held;
    return 0;
  }
  fd_ = OpenBesideHeld(dir_path);
  if (fd_ < 0)
    return errno == EPERM ? io_codes::kAccessDenied : DosCode(errno, ErrnoUse::kPathPart);
  owned_ = true;
  return 0;
}

DirRef DirRef::Copy() const {
  DirRef copy;
  if (fd_ >= 0) copy.fd_ = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  copy.owned_ = copy.fd_ >= 0;
  return copy;
}

std::string LeafOf(const std::string& path) {
  return path.substr(path.find_last_of('/') + 1);
}

void DirRef::Close() {
  if (fd_ >= 0 && owned_) close(fd_);
  fd_ = -1;
  owned_ = false;
}

std::uint16_t SyncDirectory(int dir_fd) {
  int fd = dir_fd;
  int rc;
  do rc = fsync(fd);
  while (rc != 0 && errno == EINTR);
  if (rc != 0 && errno == EBADF) {
    // Opened for its path alone: a directory this user may not read cannot be synced by it.
    fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    do rc = fsync(fd);
    while (rc != 0 && errno == EINTR);
  }
  const bool failed = rc != 0 && errno != EINVAL && errno != EROFS;
  if (fd != dir_fd) close(fd);
  return failed ? io_codes::kDiskWriteError : 0;
}

namespace {
// The update locks this process holds, newest first.
UpdateLock* g_held_locks = nullptr;
// The operations' holds (OperationDirs), newest first.
OperationDirs* g_operations = nullptr;
std::mutex g_held_mutex;
}  // namespace

std::uint16_t UpdateLock::Take(const std::string& dir_path, int wait_ms, bool* no_dir) {
  Release();
  // Opened as every operation opens its directory, and then the one they all work in; the
  // operation's own descriptor where it holds the directory (a flock goes with the open
  // description, which only this process has).
  const int op_fd = HeldDirectory(dir_path);
  const int fd = op_fd >= 0 ? op_fd : OpenDirectory(dir_path);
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
      if (fd != op_fd) close(fd);
      return io_codes::kAccessDenied;
    }
    timespec pause{0, 2 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  fd_ = fd;
  owned_ = fd != op_fd;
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
  if (owned_) {
    close(fd_);
  } else {
    (void)flock(fd_, LOCK_UN);
  }
  fd_ = -1;
  next_ = nullptr;
}

void OperationDirs::Begin() {
  End();
  active_ = true;
  const std::lock_guard<std::mutex> held(g_held_mutex);
  next_ = g_operations;
  g_operations = this;
}

void OperationDirs::End() {
  if (!active_) return;
  {
    const std::lock_guard<std::mutex> held(g_held_mutex);
    for (OperationDirs** at = &g_operations; *at != nullptr; at = &(*at)->next_) {
      if (*at == this) {
        *at = next_;
        break;
      }
    }
  }
  for (const Held& h : held_) close(h.fd);
  held_.clear();
  next_ = nullptr;
  active_ = false;
}

int OperationDirs::Hold(const std::string& dir_path) {
  if (!active_) return -1;
  if (const int held = HeldDirectory(dir_path); held >= 0) return held;
  const int fd = OpenBesideHeld(dir_path);
  if (fd < 0) return -1;
  const std::lock_guard<std::mutex> held(g_held_mutex);
  held_.push_back({dir_path, fd});
  return fd;
}

int HeldDirectory(const std::string& dir_path) {
  const std::lock_guard<std::mutex> held(g_held_mutex);
  for (const UpdateLock* l = g_held_locks; l != nullptr; l = l->next_) {
    if (l->path_ == dir_path) return l->fd_;
  }
  for (const OperationDirs* o = g_operations; o != nullptr; o = o->next_) {
    for (const OperationDirs::Held& h : o->held_) {
      if (h.path == dir_path) return h.fd;
    }
  }
  return -1;
}

FingerprintHash::FingerprintHash() : state_(XXH3_createState()) {
  if (state_ == nullptr) throw std::bad_alloc();
  XXH3_64bits_reset(state_);
}

FingerprintHash::~FingerprintHash() {
  XXH3_freeState(state_);
}

void FingerprintHash::Add(const void* bytes, std::size_t n) {
  XXH3_64bits_update(state_, bytes, n);
  bytes_ += n;
}

void FingerprintHash::Reset() {
  XXH3_64bits_reset(state_);
  bytes_ = 0;
}

std::uint64_t FingerprintHash::Digest() const {
  return XXH3_64bits_digest(state_);
}

std::uint16_t FinishFingerprint(int fd, FingerprintHash& hash, Fingerprint& out) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return io_codes::kDiskReadError;
  out = Fingerprint{st.st_dev, st.st_ino, 0, 0};
  // Any change of content shows, also one of the same length.
  std::array<unsigned char, 64 * 1024> buf;
  auto at = static_cast<off_t>(hash.Bytes());
  // As far as the size just seen: bytes appended since belong to a later fingerprint,
  // whose size then differs.
  while (at < st.st_size) {
    const ssize_t n = pread(fd, buf.data(), buf.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return io_codes::kDiskReadError;
    if (n == 0) break;
    hash.Add(buf.data(), static_cast<std::size_t>(n));
    at += n;
  }
  out.size = hash.Bytes();
  out.hash = hash.Digest();
  return 0;
}

std::uint16_t TakeFingerprint(int fd, Fingerprint& out) {
  FingerprintHash hash;
  return FinishFingerprint(fd, hash, out);
}

}  // namespace platform::dos
