// dosemu2's lock directories: how one is put in place, locked, tested, collected when its
// owner has died, and taken away again, step for step as dosemu2 does it, so that its
// processes and ours read each other's locks.

#include "platform/dos/emulator_dosemu2.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "platform/dos/emulator_lock_dirs.h"
#include "platform/dos/emulator_share.h"

namespace platform::dos {

namespace {

// An owner file's name starts so; the rest is the owner's pid and a unique tail.
constexpr std::string_view kOwnerPrefix = "LCK..";
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// dosemu2 asks for 0775 and the umask takes away the rest; ours is never open to its group,
// so that it passes the test every user of the root applies.
constexpr mode_t kGroupMode = S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;
// mkdtemp's tail on the private directory's name.
constexpr std::size_t kPrivateTail = 7;  // ".XXXXXX"
// A lock directory that keeps vanishing under us (others removing an emptied group while
// we put ours in place) is given up after this many tries.
constexpr int kPlaceTries = 1000;

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

void SleepBriefly() {
  timespec t{0, 200 * 1000};  // 0.2 ms
  nanosleep(&t, nullptr);
}

int Errno() {
  return errno != 0 ? errno : EIO;
}

}  // namespace

std::string Dosemu2Key(std::string_view host_path) {
  std::string key(host_path);
  for (char& c : key) {
    if (c == '/') c = '\\';
  }
  return key;
}

Dosemu2Lock::Dosemu2Lock(Dosemu2Lock&& other) noexcept {
  MoveFrom(other);
}

Dosemu2Lock& Dosemu2Lock::operator=(Dosemu2Lock&& other) noexcept {
  if (this != &other) {
    Release();
    MoveFrom(other);
  }
  return *this;
}

void Dosemu2Lock::MoveFrom(Dosemu2Lock& other) noexcept {
  root_ = std::move(other.root_);
  name_ = std::exchange(other.name_, {});
  private_name_ = std::exchange(other.private_name_, {});
  owner_name_ = std::exchange(other.owner_name_, {});
  group_ = std::exchange(other.group_, {});
  exclusive_ = other.exclusive_;
  published_ = std::exchange(other.published_, false);
  group_fd_ = std::move(other.group_fd_);
  dir_fd_ = std::move(other.dir_fd_);
  owner_fd_ = std::move(other.owner_fd_);
}

int Dosemu2Lock::Prepare(const LockRootFd& root, std::string_view name, bool exclusive) {
  Release();
  if (!root || !root->valid()) return EBADF;
  root_ = root;
  name_ = std::string(name);
  exclusive_ = exclusive;
  // A private directory first, named after the lock, with the owner file in it: the lock
  // directory is then never seen empty, so nobody removes it while we move in.
  const int root_fd = root_->get();
  int err = 0;
  if (MakeUnique(name_ + ".", private_name_,
                 [&](const char* n) { return mkdirat(root_fd, n, S_IRWXU); }) != 0) {
    err = Errno();
    private_name_.clear();
  }
  if (err == 0) {
    dir_fd_.reset(openat(root_fd, private_name_.c_str(), kDirFlags));
    if (!dir_fd_.valid() || fchmod(dir_fd_.get(), S_IRWXU | S_IRWXG) != 0) err = Errno();
  }
  if (err == 0) {
    const std::string stem = std::string(kOwnerPrefix) + std::to_string(getpid()) + "_";
    const int fd = MakeUnique(stem, owner_name_, [&](const char* n) {
      return openat(dir_fd_.get(), n, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    S_IRUSR | S_IWUSR);
    });
    if (fd < 0) {
      err = Errno();
      owner_name_.clear();
    }
    owner_fd_.reset(fd);
  }
  // Locked for as long as we live: a later owner that can lock it knows we are gone.
  if (err == 0 && flock(owner_fd_.get(), LOCK_EX) != 0) err = Errno();
  // The directory is locked before anyone can see it, so that putting it in place is all
  // that is left to do under a mutex.
  if (err == 0 && flock(dir_fd_.get(), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    err = Errno();
  }
  if (err != 0) Release();
  return err;
}

int Dosemu2Lock::Publish(std::string_view group, int wait_ms, bool collect) {
  if (private_name_.empty() || !owner_fd_.valid() || !dir_fd_.valid()) return EINVAL;
  group_ = std::string(group);
  const int root_fd = root();
  bool joined = false;
  int err = EAGAIN;
  for (int tries = 0; !published_ && tries < kPlaceTries; ++tries) {
    if (!group_fd_.valid()) {
      const int fd = OpenLockDir(root_fd, group_);
      if (fd < 0) {
        // No group (yet, or it was just removed as empty): made, and tried again.
        if (errno == ENOENT &&
            (mkdirat(root_fd, group_.c_str(), kGroupMode) == 0 || errno == EEXIST)) {
          continue;
        }
        err = Errno();
        break;
      }
      group_fd_.reset(fd);
    }
    // The whole private directory, locked already, becomes the lock when nobody holds one.
    if (renameat(root_fd, private_name_.c_str(), group_fd_.get(), name_.c_str()) == 0) {
      private_name_.clear();
      published_ = true;
      break;
    }
    if (errno == ENOENT) {  // the group went since we opened it
      group_fd_.reset();
      continue;
    }
    if (errno != EEXIST && errno != ENOTEMPTY) {
      err = Errno();
      break;
    }
    // Others hold it: only our owner file joins theirs, and we lock their directory.
    OwnedFd lock(openat(group_fd_.get(), name_.c_str(), kDirFlags));
    if (!lock.valid()) {
      if (errno == ENOENT) continue;
      // A link or a file where a lock should be: nothing we may move into.
      err = errno == ENOTDIR || errno == ELOOP ? EPERM : Errno();
      break;
    }
    if (renameat(dir_fd_.get(), owner_name_.c_str(), lock.get(), owner_name_.c_str()) != 0) {
      if (errno == ENOENT) continue;  // it went since we opened it
      err = Errno();
      break;
    }
    dir_fd_ = std::move(lock);
    unlinkat(root_fd, private_name_.c_str(), AT_REMOVEDIR);
    private_name_.clear();
    published_ = joined = true;
  }
  if (!published_) {
    Release();
    return err;
  }
  if (collect) CollectDead();
  if (!joined) return 0;

  const int how = (exclusive_ ? LOCK_EX : LOCK_SH) | LOCK_NB;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (flock(dir_fd_.get(), how) != 0) {
    const int e = Errno();
    if (e == EINTR) continue;
    if (e != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      Release();
      return e;
    }
    SleepBriefly();
  }
  return 0;
}

void Dosemu2Lock::Release() {
  if (!private_name_.empty()) {
    // Never shown to anyone: only our own leftovers to clear.
    if (!owner_name_.empty() && dir_fd_.valid()) unlinkat(dir_fd_.get(), owner_name_.c_str(), 0);
    unlinkat(root(), private_name_.c_str(), AT_REMOVEDIR);
  } else if (published_) {
    // As dosemu2 lets go: our owner file, the directory if that left it empty, the lock
    // with its descriptor, and the group if it is empty now. Whoever locks the directory
    // meanwhile has its own owner file in it, which keeps it.
    unlinkat(dir_fd_.get(), owner_name_.c_str(), 0);
    unlinkat(group_fd_.get(), name_.c_str(), AT_REMOVEDIR);
    dir_fd_.reset();
    unlinkat(root(), group_.c_str(), AT_REMOVEDIR);
  }
  dir_fd_.reset();
  owner_fd_.reset();
  group_fd_.reset();
  root_.reset();
  private_name_.clear();
  owner_name_.clear();
  group_.clear();
  published_ = false;
}

void Dosemu2Lock::CollectDead() const {
  if (published_) Dosemu2CollectDead(dir_fd_.get());
}

void Dosemu2CollectDead(int lock_fd) {
  // Only in the lock directory itself, reached without links: what is removed here is
  // removed for everyone.
  const int list_fd = openat(lock_fd, ".", kDirFlags);
  if (list_fd < 0) return;
  std::unique_ptr<DIR, DirCloser> d(fdopendir(list_fd));
  if (!d) {
    close(list_fd);
    return;
  }
  while (const dirent* e = readdir(d.get())) {
    std::string_view name(e->d_name);
    if (name.substr(0, kOwnerPrefix.size()) != kOwnerPrefix) continue;
    OwnedFd fd(openat(lock_fd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // A living owner holds its file exclusively; one we can lock shared has died.
    if (flock(fd.get(), LOCK_SH | LOCK_NB) == 0) unlinkat(lock_fd, e->d_name, 0);
  }
}

Dosemu2Held Dosemu2TestHeld(int root_fd, std::string_view group, std::string_view name,
                            long name_max) {
  // dosemu2 tests by making a lock of its own, so a name too long for that reads as held.
  if (name_max > 0 && name.size() + kPrivateTail > static_cast<std::size_t>(name_max)) {
    return Dosemu2Held::kHeld;
  }
  // No group or no directory: nobody holds it (a holder's directory always has its owner
  // file). One that cannot be opened or trusted cannot be told free.
  OwnedFd group_fd(OpenLockDir(root_fd, group));
  if (!group_fd.valid()) return errno == ENOENT ? Dosemu2Held::kFree : Dosemu2Held::kHeld;
  const std::string lock(name);
  OwnedFd fd(openat(group_fd.get(), lock.c_str(), kDirFlags));
  if (!fd.valid()) return errno == ENOENT ? Dosemu2Held::kFree : Dosemu2Held::kHeld;
  int rc;
  do {
    rc = flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return Dosemu2Held::kHeld;
  // Free, perhaps with the leftovers of dead owners: clear them as dosemu2's own test
  // would, and the directories when they are empty.
  Dosemu2CollectDead(fd.get());
  unlinkat(group_fd.get(), lock.c_str(), AT_REMOVEDIR);
  fd.reset();
  unlinkat(root_fd, std::string(group).c_str(), AT_REMOVEDIR);
  return Dosemu2Held::kFree;
}

}  // namespace platform::dos
