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

#include "platform/dos/emulator_share.h"

namespace platform::dos {

namespace {

// An owner file's name starts so; the rest is the owner's pid and a unique tail.
constexpr std::string_view kOwnerPrefix = "LCK..";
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

std::string BaseName(const std::string& path) {
  return path.substr(path.find_last_of('/') + 1);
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
  private_dir_ = std::move(other.private_dir_);
  owner_path_ = std::move(other.owner_path_);
  lock_path_ = std::move(other.lock_path_);
  group_path_ = std::move(other.group_path_);
  root_ = std::move(other.root_);
  name_ = std::move(other.name_);
  exclusive_ = other.exclusive_;
  owner_fd_ = std::exchange(other.owner_fd_, -1);
  dir_fd_ = std::exchange(other.dir_fd_, -1);
  other.private_dir_.clear();
  other.owner_path_.clear();
  other.lock_path_.clear();
}

int Dosemu2Lock::Prepare(const std::string& root, std::string_view name, bool exclusive) {
  Release();
  root_ = root;
  name_ = std::string(name);
  exclusive_ = exclusive;
  // A private directory first, named after the lock, with the owner file in it: the lock
  // directory is then never seen empty, so nobody removes it while we move in.
  std::string dir = root + "/" + name_ + ".XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) return Errno();
  private_dir_ = dir;
  int err = 0;
  if (chmod(dir.c_str(), S_IRWXU | S_IRWXG) != 0) err = Errno();
  std::string owner = dir + "/" + std::string(kOwnerPrefix) + std::to_string(getpid()) + "_XXXXXX";
  if (err == 0) {
    owner_fd_ = mkostemp(owner.data(), O_CLOEXEC);
    if (owner_fd_ < 0) err = Errno();
  }
  if (err == 0) {
    owner_path_ = owner;
    // Locked for as long as we live: a later owner that can lock it knows we are gone.
    if (flock(owner_fd_, LOCK_EX) != 0) err = Errno();
  }
  // The directory is locked before anyone can see it, so that putting it in place is all
  // that is left to do under a mutex.
  if (err == 0) {
    dir_fd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir_fd_ < 0 || flock(dir_fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      err = Errno();
    }
  }
  if (err != 0) Release();
  return err;
}

int Dosemu2Lock::Publish(std::string_view group, int wait_ms, bool collect) {
  if (private_dir_.empty() || owner_fd_ < 0 || dir_fd_ < 0) return EINVAL;
  group_path_ = root_ + "/" + std::string(group);
  const std::string lock = group_path_ + "/" + name_;
  bool joined = false;
  bool placed = false;
  for (int tries = 0; !placed && tries < kPlaceTries; ++tries) {
    // The whole private directory, locked already, becomes the lock when nobody holds one.
    if (rename(private_dir_.c_str(), lock.c_str()) == 0) {
      owner_path_ = lock + "/" + BaseName(owner_path_);
      private_dir_.clear();
      placed = true;
      break;
    }
    if (errno == ENOENT) {
      // No group (yet, or it was just removed as empty): made again, and tried again.
      if (mkdir(group_path_.c_str(), 0775) != 0 && errno != EEXIST) {
        int err = Errno();
        Release();
        return err;
      }
      continue;
    }
    if (errno != EEXIST && errno != ENOTEMPTY) {
      int err = Errno();
      Release();
      return err;
    }
    // Others hold it: only our owner file joins theirs, and we lock their directory.
    const std::string owner = lock + "/" + BaseName(owner_path_);
    if (rename(owner_path_.c_str(), owner.c_str()) != 0) {
      if (errno == ENOENT) continue;
      int err = Errno();
      Release();
      return err;
    }
    owner_path_ = owner;
    close(dir_fd_);
    dir_fd_ = -1;
    rmdir(private_dir_.c_str());
    private_dir_.clear();
    placed = joined = true;
  }
  if (!placed) {
    Release();
    return EAGAIN;
  }
  lock_path_ = lock;
  if (collect) CollectDead();
  if (!joined) return 0;

  dir_fd_ = open(lock.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd_ < 0) {
    int err = Errno();
    Release();
    return err;
  }
  const int how = (exclusive_ ? LOCK_EX : LOCK_SH) | LOCK_NB;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (flock(dir_fd_, how) != 0) {
    const int err = Errno();
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      Release();
      return err;
    }
    SleepBriefly();
  }
  return 0;
}

void Dosemu2Lock::Release() {
  if (!private_dir_.empty()) {
    // Never shown to anyone: only our own leftovers to clear.
    if (dir_fd_ >= 0) close(dir_fd_);
    if (!owner_path_.empty()) unlink(owner_path_.c_str());
    rmdir(private_dir_.c_str());
    if (owner_fd_ >= 0) close(owner_fd_);
  } else if (!owner_path_.empty()) {
    // The lock first, so that a mutex is held no longer than needed; then our owner file,
    // so that the directory can go when it was the last one, and the group if it is empty.
    // Whoever locks the directory meanwhile has its own owner file in it, which keeps it.
    if (dir_fd_ >= 0) close(dir_fd_);
    unlink(owner_path_.c_str());
    if (owner_fd_ >= 0) close(owner_fd_);
    if (!lock_path_.empty()) rmdir(lock_path_.c_str());
    if (!group_path_.empty()) rmdir(group_path_.c_str());
  } else {
    if (owner_fd_ >= 0) close(owner_fd_);
    if (dir_fd_ >= 0) close(dir_fd_);
  }
  private_dir_.clear();
  owner_path_.clear();
  lock_path_.clear();
  group_path_.clear();
  owner_fd_ = -1;
  dir_fd_ = -1;
}

void Dosemu2Lock::CollectDead() const {
  if (!lock_path_.empty()) Dosemu2CollectDead(lock_path_);
}

void Dosemu2CollectDead(const std::string& lock_dir) {
  // Only in the lock directory itself, never through a link someone put in its place: what
  // is removed here is removed for everyone.
  const int dir_fd = open(lock_dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd < 0) return;
  std::unique_ptr<DIR, DirCloser> d(fdopendir(dir_fd));
  if (!d) {
    close(dir_fd);
    return;
  }
  while (const dirent* e = readdir(d.get())) {
    std::string_view name(e->d_name);
    if (name.substr(0, kOwnerPrefix.size()) != kOwnerPrefix) continue;
    int fd = openat(dir_fd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // A living owner holds its file exclusively; one we can lock shared has died.
    if (flock(fd, LOCK_SH | LOCK_NB) == 0) unlinkat(dir_fd, e->d_name, 0);
    close(fd);
  }
}

Dosemu2Held Dosemu2TestHeld(const std::string& root, std::string_view group, std::string_view name,
                            long name_max) {
  // dosemu2 tests by making a lock of its own, so a name too long for that reads as held.
  if (name_max > 0 && name.size() + kPrivateTail > static_cast<std::size_t>(name_max)) {
    return Dosemu2Held::kHeld;
  }
  const std::string group_path = root + "/" + std::string(group);
  const std::string lock = group_path + "/" + std::string(name);
  int fd = open(lock.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // No directory: nobody holds it (a holder's directory always has its owner file).
    return errno == ENOENT ? Dosemu2Held::kFree : Dosemu2Held::kHeld;
  }
  Dosemu2Held result = Dosemu2Held::kFree;
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    result = Dosemu2Held::kHeld;
  } else {
    // Free, perhaps with the leftovers of dead owners: clear them as dosemu2's own test
    // would, and the directories when they are empty.
    Dosemu2CollectDead(lock);
    rmdir(lock.c_str());
  }
  close(fd);
  if (result == Dosemu2Held::kFree) rmdir(group_path.c_str());
  return result;
}

}  // namespace platform::dos
