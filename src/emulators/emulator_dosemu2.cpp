// dosemu2's lock directories: how one is put in place, locked, tested, collected when its
// owner has died, and taken away again, step for step as dosemu2 reads them, so that its
// processes and ours read each other's locks.

#include "emulators/emulator_dosemu2.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "emulators/emulator_lock_dirs.h"

namespace platform::dos {

namespace {

constexpr std::string_view kGroupNames[] = {"dosemu2_sh", "dosemu2_ex"};
// An owner file's name starts so; the rest is the owner's pid and a unique tail.
constexpr std::string_view kOwnerPrefix = "LCK..";
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kOwnerFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
// dosemu2 asks for 0775 and the umask takes away the rest; ours is never open to its group,
// so that it passes the test every user of the root applies.
constexpr mode_t kGroupMode = S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;
// The mode dosemu2 gives a private directory.
constexpr mode_t kPrivateMode = S_IRWXU | S_IRWXG;
// mkdtemp's tail on the private directory's name.
constexpr std::size_t kPrivateTail = 7;  // ".XXXXXX"
// A lock directory that keeps vanishing under us (others removing an emptied group while
// we put ours in place) is given up after this many tries.
constexpr int kPlaceTries = 1000;
// Lock directories kept between opens: a few for each file a run has open at once.
constexpr std::size_t kKeepAtMost = 32;
// An empty lock directory is being moved into (a few system calls) or was left by a process
// that died: one empty for this long is the latter.
constexpr time_t kEmptyFor = 30;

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

// A link or a file where a lock directory should be: nothing we may move into.
int FoundErrno() {
  return errno == ENOTDIR || errno == ELOOP ? EPERM : Errno();
}

// A try for the lock `how` that does not wait.
bool LockedAtOnce(int fd, int how) {
  int rc;
  do {
    rc = flock(fd, how | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool Gone(int dir_fd) {
  struct stat st {};
  return fstat(dir_fd, &st) != 0 || st.st_nlink == 0;
}

}  // namespace

std::string Dosemu2Key(std::string_view host_path) {
  std::string key(host_path);
  for (char& c : key) {
    if (c == '/') c = '\\';
  }
  return key;
}

// ---- the root ----

std::shared_ptr<Dosemu2Root> Dosemu2Root::Open(const std::string& path, uid_t file_owner) {
  struct stat st {};
  const int fd = OpenLockRoot(path, nullptr, file_owner, &st);
  if (fd < 0) return nullptr;
  return std::shared_ptr<Dosemu2Root>(new Dosemu2Root(fd, st, file_owner));
}

Dosemu2Root::Dosemu2Root(int fd, const struct stat& st, uid_t file_owner)
    : fd_(fd),
      dev_(st.st_dev),
      ino_(st.st_ino),
      mode_(st.st_mode),
      uid_(st.st_uid),
      file_owner_(file_owner),
      owner_stem_(std::string(kOwnerPrefix) + std::to_string(getpid()) + "_") {
  const long n = fpathconf(fd, _PC_NAME_MAX);
  name_max_ = n > 0 ? n : 255;
  // Only root can give things away, and another user's root is the only place it needs to.
  if (st.st_uid != 0 && geteuid() == 0) {
    give_uid_ = st.st_uid;
    give_gid_ = st.st_gid;
  }
}

int Dosemu2Root::GiveAway(int made_fd) const {
  if (give_uid_ == kNoFileOwner || fchown(made_fd, give_uid_, give_gid_) == 0) return 0;
  return Errno();
}

int Dosemu2Root::MakeGroup(const std::string& name) const {
  if (give_uid_ != kNoFileOwner) {
    // Made aside, given away, then put in place whole.
    std::string aside;
    if (MakeUnique(name + ".", aside,
                   [&](const char* n) { return mkdirat(fd(), n, kGroupMode); }) != 0) {
      return Errno();
    }
    OwnedFd made(openat(fd(), aside.c_str(), kDirFlags));
    int err = made.valid() ? GiveAway(made.get()) : Errno();
    if (err == 0 && renameat2(fd(), aside.c_str(), fd(), name.c_str(), RENAME_NOREPLACE) != 0) {
      err = Errno();
    }
    if (err == 0) return 0;
    unlinkat(fd(), aside.c_str(), AT_REMOVEDIR);
    if (err != EINVAL) return err;
    // A file system that cannot rename without replacing: made in place, given at once.
  }
  if (mkdirat(fd(), name.c_str(), kGroupMode) != 0) return Errno();
  OwnedFd made(openat(fd(), name.c_str(), kDirFlags));
  return made.valid() ? GiveAway(made.get()) : 0;
}

Dosemu2Root::~Dosemu2Root() {
  if (abandoned_) return;
  // As dosemu2 lets go of a lock and then of its group: our owner file, then each
  // directory where that left it empty.
  for (Kept& k : kept_) {
    unlinkat(k.fd.get(), k.owner.c_str(), 0);
    const int group = groups_[Index(k.group)].fd.get();
    if (group >= 0) unlinkat(group, k.name.c_str(), AT_REMOVEDIR);
  }
  kept_.clear();
  // Whoever made a group: dosemu2's close takes away the group its lock leaves empty, so a
  // group its nodes emptied while ours were still in it goes now, as it would have then.
  for (std::size_t i = 0; i < 2; ++i) {
    if (groups_[i].fd.valid()) unlinkat(fd(), std::string(kGroupNames[i]).c_str(), AT_REMOVEDIR);
  }
}

bool Dosemu2Root::Same(const struct stat& st) const {
  return st.st_dev == dev_ && st.st_ino == ino_ && st.st_mode == mode_ && st.st_uid == uid_;
}

void Dosemu2Root::GroupState::Set(int group_fd, const struct stat& st) {
  if (fd.get() != group_fd) fd.reset(group_fd);
  mode = st.st_mode;
  uid = st.st_uid;
  links = st.st_nlink;
}

int Dosemu2Root::CheckGroups() {
  for (std::size_t i = 0; i < 2; ++i) {
    GroupState& g = groups_[i];
    struct stat st {};
    if (g.fd.valid()) {
      // Removed since (by whoever found it empty): looked up again below. One in place
      // cannot have been swapped, since a directory that is there is neither replaced
      // nor moved by anyone using the root.
      if (fstat(g.fd.get(), &st) != 0 || st.st_nlink == 0) {
        g.fd.reset();
      } else if (st.st_mode == g.mode && st.st_uid == g.uid) {
        g.links = st.st_nlink;
        continue;
      } else if (!LockDirDistrust(st, false, file_owner_).empty()) {
        return EPERM;
      } else {
        g.Set(g.fd.get(), st);
        continue;
      }
    }
    const int fd = OpenLockDir(fd_.get(), kGroupNames[i], nullptr, file_owner_, &st);
    if (fd < 0) {
      if (errno != ENOENT) return Errno();
      continue;
    }
    g.Set(fd, st);
  }
  return 0;
}

int Dosemu2Root::Group(Dosemu2Group group, bool make) {
  GroupState& g = groups_[Index(group)];
  while (!g.fd.valid()) {
    const std::string name(kGroupNames[Index(group)]);
    struct stat st {};
    const int fd = OpenLockDir(fd_.get(), name, nullptr, file_owner_, &st);
    if (fd >= 0) {
      g.Set(fd, st);
      break;
    }
    // No group (yet, or it was just removed as empty): made, and tried again.
    if (errno != ENOENT || !make) return -1;
    if (const int err = MakeGroup(name); err != 0 && err != EEXIST) {
      errno = err;
      return -1;
    }
  }
  return g.fd.get();
}

bool Dosemu2Root::TooLong(std::string_view name) const {
  // dosemu2 makes every lock as a private directory first, named with seven more.
  return name.size() + kPrivateTail > static_cast<std::size_t>(name_max_);
}

int Dosemu2Root::MakeSharedOwner() {
  owner_fd_.reset();
  owner_linked_ = false;
  // Nameless until its first link, so that nothing of it is left anywhere but in the lock
  // directories, where a dead owner's file is cleared by whoever finds it.
  const int fd = openat(fd_.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    const int err = Errno();
    if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL) links_ = false;
    return err;
  }
  owner_fd_.reset(fd);
  // Locked for as long as we live: a later owner that can lock it knows we are gone.
  if (GiveAway(fd) != 0 || flock(fd, LOCK_EX) != 0) {
    const int err = Errno();
    owner_fd_.reset();
    return err;
  }
  owner_path_ = "/proc/self/fd/" + std::to_string(fd);
  return 0;
}

int Dosemu2Root::PlaceOwner(int dir_fd, bool private_dir, std::string& name, OwnedFd& own) {
  for (int again = 0; links_ && again < 2; ++again) {
    if (!owner_fd_.valid()) {
      if (int err = MakeSharedOwner(); err != 0) {
        if (links_) return err;
        break;
      }
    }
    if (MakeUnique(owner_stem_, name, [&](const char* n) {
          return linkat(AT_FDCWD, owner_path_.c_str(), dir_fd, n, AT_SYMLINK_FOLLOW);
        }) == 0) {
      owner_linked_ = true;
      return 0;
    }
    const int err = Errno();
    if (err == ENOENT && Gone(dir_fd)) return ENOENT;
    if (err == ENOENT && owner_linked_) {
      owner_fd_.reset();  // every link of it went, and a nameless file takes no new one
      continue;
    }
    // ENOENT for a file never linked: no /proc to name it by.
    if (err != ENOENT && err != EPERM && err != EMLINK && err != EXDEV && err != EOPNOTSUPP) {
      return err;
    }
    links_ = false;
  }
  if (links_) return ENOENT;
  if (!private_dir) return EOPNOTSUPP;
  // Without links: a file of the lock's own, in the private directory, as dosemu2 makes its
  // own, locked before anyone can see it.
  const int fd = MakeUnique(owner_stem_, name, [&](const char* n) {
    return openat(dir_fd, n, kOwnerFlags, S_IRUSR | S_IWUSR);
  });
  if (fd < 0) return Errno();
  own.reset(fd);
  if (GiveAway(fd) != 0 || flock(fd, LOCK_EX) != 0) {
    const int err = Errno();
    unlinkat(dir_fd, name.c_str(), 0);
    own.reset();
    return err;
  }
  return 0;
}

bool Dosemu2Root::TakeKept(Dosemu2Group group, std::string_view name, Kept& out) {
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (it->group == group && it->name == name) {
      out = std::move(*it);
      kept_.erase(it);
      return true;
    }
  }
  return false;
}

bool Dosemu2Root::CanKeep(Dosemu2Group group, std::string_view name) const {
  return !abandoned_ && kept_.size() < kKeepAtMost && !IsKept(group, name);
}

bool Dosemu2Root::IsKept(Dosemu2Group group, std::string_view name) const {
  for (const Kept& k : kept_) {
    if (k.group == group && k.name == name) return true;
  }
  return false;
}

void Dosemu2Root::Sweep(nlink_t root_links) {
  // A directory's count is 2 and one for each directory in it, on the file systems that
  // keep it (others say 1).
  constexpr nlink_t kNoSubdirectories = 2;
  nlink_t groups = 0;
  for (std::size_t i = 0; i < 2; ++i) {
    const int group_fd = groups_[i].fd.get();
    if (group_fd < 0) continue;
    ++groups;
    if (groups_[i].links == kNoSubdirectories) continue;
    const Dosemu2Group group = i == 0 ? Dosemu2Group::kMarkers : Dosemu2Group::kMutexes;
    std::vector<std::string> names;
    {
      const int list_fd = openat(group_fd, ".", kDirFlags);
      if (list_fd < 0) continue;
      std::unique_ptr<DIR, DirCloser> d(fdopendir(list_fd));
      if (!d) {
        close(list_fd);
        continue;
      }
      while (const dirent* e = readdir(d.get())) {
        const std::string_view name(e->d_name);
        if (name == "." || name == ".." || (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN)) {
          continue;
        }
        // Ours have our living owner file in them.
        if (!IsKept(group, name)) names.emplace_back(name);
      }
    }
    const time_t now = time(nullptr);
    for (const std::string& name : names) {
      OwnedFd lock(openat(group_fd, name.c_str(), kDirFlags));
      if (!lock.valid()) continue;
      bool left = true;
      const int dead = Dosemu2CollectDead(lock.get(), &left);
      struct stat st {};
      if (left || (dead == 0 && (fstat(lock.get(), &st) != 0 || now - st.st_mtime < kEmptyFor))) {
        continue;
      }
      unlinkat(group_fd, name.c_str(), AT_REMOVEDIR);  // only while nothing is in it
    }
  }
  if (root_links != kNoSubdirectories + groups) CollectDeadPrivateDirs(fd(), give_uid_);
}

Dosemu2Held Dosemu2Root::TestHeld(Dosemu2Group group, std::string_view name, bool taking) {
  if (TooLong(name)) return Dosemu2Held::kHeld;
  // No group or no directory: nobody holds it (a holder's directory always has its owner
  // file). One that cannot be opened or trusted cannot be told free.
  const int group_fd = Group(group, false);
  if (group_fd < 0) return errno == ENOENT ? Dosemu2Held::kFree : Dosemu2Held::kHeld;
  // One we keep is tried through our own descriptor of it, with no lookup: our living owner
  // file keeps anyone but a hand removing our files from taking it away.
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (it->group != group || it->name != name) continue;
    const int kept_fd = it->fd.get();
    if (!LockedAtOnce(kept_fd, LOCK_EX)) return Dosemu2Held::kHeld;
    if (flock(kept_fd, LOCK_UN) != 0) {
      // Held by us from now on if it stayed so: let go of as a release that cannot keep it.
      unlinkat(kept_fd, it->owner.c_str(), 0);
      unlinkat(group_fd, it->name.c_str(), AT_REMOVEDIR);
      kept_.erase(it);
    }
    return Dosemu2Held::kFree;
  }
  const std::string lock(name);
  OwnedFd fd(openat(group_fd, lock.c_str(), kDirFlags));
  if (!fd.valid()) return errno == ENOENT ? Dosemu2Held::kFree : Dosemu2Held::kHeld;
  if (!LockedAtOnce(fd.get(), LOCK_EX)) return Dosemu2Held::kHeld;
  // Free. Removed as dosemu2's test removes it, unless it is ours; what dead owners left is
  // cleared first when that is what keeps it.
  if (!taking && !IsKept(group, name) && unlinkat(group_fd, lock.c_str(), AT_REMOVEDIR) != 0 &&
      errno == ENOTEMPTY) {
    Dosemu2CollectDead(fd.get());
    unlinkat(group_fd, lock.c_str(), AT_REMOVEDIR);
  }
  return Dosemu2Held::kFree;
}

// ---- one lock ----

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
  group_ = other.group_;
  name_ = std::exchange(other.name_, {});
  exclusive_ = other.exclusive_;
  state_ = std::exchange(other.state_, State::kNone);
  others_ = other.others_;
  private_name_ = std::exchange(other.private_name_, {});
  dir_fd_ = std::move(other.dir_fd_);
  owner_name_ = std::exchange(other.owner_name_, {});
  own_owner_ = std::move(other.own_owner_);
}

int Dosemu2Lock::Prepare(const std::shared_ptr<Dosemu2Root>& root, Dosemu2Group group,
                         std::string_view name, bool exclusive) {
  Release();
  if (!root || !root->fd_.valid()) return EBADF;
  if (root->TooLong(name)) return ENAMETOOLONG;
  root_ = root;
  group_ = group;
  name_ = std::string(name);
  exclusive_ = exclusive;
  // A directory we kept from an earlier lock of this name, our owner file still in it. Only
  // someone removing our files by hand could have taken it away.
  Dosemu2Root::Kept kept;
  if (root_->TakeKept(group, name_, kept)) {
    if (!Gone(kept.fd.get())) {
      dir_fd_ = std::move(kept.fd);
      owner_name_ = std::move(kept.owner);
      own_owner_ = std::move(kept.own_owner);
      state_ = State::kFound;
      others_ = kept.others;
      return 0;
    }
  }
  // Without links, as dosemu2 does it: a private directory with an owner file of its own.
  if (!root_->links_) return PreparePrivate();
  // Another holder's directory, or one left behind, is joined the same way, as dosemu2
  // joins; where there is none, ours is made in place. It is seen empty until our owner
  // file is in it, as dosemu2's own are between its owner's leaving and their removal, and
  // dosemu2 treats it as it treats those: replaces it by its own, or removes it as free.
  // Either way our link finds it gone, and we look again.
  for (int tries = 0; tries < kPlaceTries; ++tries) {
    const int group_fd = root_->Group(group, true);
    if (group_fd < 0) {
      const int err = Errno();
      Release();
      return err;
    }
    const bool made = mkdirat(group_fd, name_.c_str(), S_IRWXU) == 0;
    if (!made && errno != EEXIST) {
      if (errno == ENOENT) {  // the group went since we opened it
        root_->DropGroup(group);
        continue;
      }
      const int err = Errno();
      Release();
      return err;
    }
    OwnedFd dir(openat(group_fd, name_.c_str(), kDirFlags));
    if (!dir.valid()) {
      if (errno == ENOENT) continue;
      const int err = FoundErrno();
      Release();
      return err;
    }
    // The mode dosemu2 gives its own, for others of its group, and the root's user; ours
    // may already have been replaced by one that is not ours to change. Given away while
    // it is empty: until then dosemu2 replaces it rather than join it.
    if (made) {
      root_->GiveAway(dir.get());
      fchmod(dir.get(), kPrivateMode);
    }
    const int err = root_->PlaceOwner(dir.get(), false, owner_name_, own_owner_);
    if (err == 0) {
      dir_fd_ = std::move(dir);
      state_ = State::kFound;
      others_ = !made;
      return 0;
    }
    owner_name_.clear();
    if (err == EOPNOTSUPP) return PreparePrivate();  // links refused from here on
    if (err != ENOENT) {
      Release();
      return err;
    }
  }
  Release();
  return EAGAIN;
}

int Dosemu2Lock::PreparePrivate() {
  // A private directory, named after the lock, with our owner file in it: the lock
  // directory is then never seen empty, so nobody removes it while we move in.
  const int root_fd = root_->fd();
  int err = 0;
  if (MakeUnique(name_ + ".", private_name_,
                 [&](const char* n) { return mkdirat(root_fd, n, S_IRWXU); }) != 0) {
    err = Errno();
    private_name_.clear();
  }
  if (err == 0) {
    state_ = State::kPrivate;
    dir_fd_.reset(openat(root_fd, private_name_.c_str(), kDirFlags));
    if (!dir_fd_.valid() || fchmod(dir_fd_.get(), kPrivateMode) != 0) err = Errno();
    if (err == 0) err = root_->GiveAway(dir_fd_.get());
  }
  if (err == 0) {
    err = root_->PlaceOwner(dir_fd_.get(), true, owner_name_, own_owner_);
    if (err != 0) owner_name_.clear();
  }
  // Locked before anyone can see it, so that putting it in place is all that is left to
  // do under a mutex.
  if (err == 0 && flock(dir_fd_.get(), (exclusive_ ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    err = Errno();
  }
  if (err != 0) Release();
  return err;
}

int Dosemu2Lock::Publish(int wait_ms) {
  if (state_ == State::kFound) return Lock(wait_ms);
  if (state_ != State::kPrivate || owner_name_.empty()) return EINVAL;
  const int root_fd = root_->fd();
  int err = EAGAIN;
  for (int tries = 0; tries < kPlaceTries; ++tries) {
    const int group_fd = root_->Group(group_, true);
    if (group_fd < 0) {
      err = Errno();
      break;
    }
    // The whole private directory, locked already, becomes the lock when nobody has one.
    if (renameat(root_fd, private_name_.c_str(), group_fd, name_.c_str()) == 0) {
      private_name_.clear();
      state_ = State::kHeld;
      return 0;
    }
    if (errno == ENOENT) {  // the group went since we opened it
      root_->DropGroup(group_);
      continue;
    }
    if (errno != EEXIST && errno != ENOTEMPTY) {
      err = Errno();
      break;
    }
    // Another's appeared meanwhile: only our owner file joins theirs.
    OwnedFd found(openat(group_fd, name_.c_str(), kDirFlags));
    if (!found.valid()) {
      if (errno == ENOENT) continue;
      err = FoundErrno();
      break;
    }
    std::string placed;
    if (own_owner_.valid()) {
      placed = owner_name_;
      if (renameat(dir_fd_.get(), owner_name_.c_str(), found.get(), placed.c_str()) != 0) {
        if (errno == ENOENT) continue;  // it went since we opened it
        err = Errno();
        break;
      }
    } else {
      OwnedFd unused;  // a directory others see never gets a file made in it
      err = root_->PlaceOwner(found.get(), false, placed, unused);
      if (err == ENOENT) continue;
      if (err != 0) break;
      unlinkat(dir_fd_.get(), owner_name_.c_str(), 0);
    }
    unlinkat(root_fd, private_name_.c_str(), AT_REMOVEDIR);
    private_name_.clear();
    dir_fd_ = std::move(found);
    owner_name_ = std::move(placed);
    state_ = State::kFound;
    others_ = true;
    return Lock(wait_ms);
  }
  Release();
  return err;
}

int Dosemu2Lock::Lock(int wait_ms) {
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
  state_ = State::kHeld;
  return 0;
}

void Dosemu2Lock::Release() {
  if (state_ == State::kPrivate) {
    // Never shown to anyone: only our own leftovers to clear.
    if (!owner_name_.empty()) unlinkat(dir_fd_.get(), owner_name_.c_str(), 0);
    unlinkat(root_->fd(), private_name_.c_str(), AT_REMOVEDIR);
  } else if (state_ == State::kFound || state_ == State::kHeld) {
    if (root_->CanKeep(group_, name_) &&
        (state_ == State::kFound || flock(dir_fd_.get(), LOCK_UN) == 0)) {
      root_->Keep({group_, name_, std::move(dir_fd_), std::move(owner_name_), std::move(own_owner_),
                   others_});
    } else {
      // As dosemu2 lets go: our owner file, then the directory if that left it empty.
      // Whoever locks it meanwhile has its own owner file in it, which keeps it; so does
      // ours where the directory is kept under this name.
      unlinkat(dir_fd_.get(), owner_name_.c_str(), 0);
      const int group = root_->groups_[Dosemu2Root::Index(group_)].fd.get();
      if (group >= 0 && !root_->IsKept(group_, name_)) {
        unlinkat(group, name_.c_str(), AT_REMOVEDIR);
      }
    }
  }
  dir_fd_.reset();
  own_owner_.reset();
  root_.reset();
  state_ = State::kNone;
  others_ = false;
  private_name_.clear();
  owner_name_.clear();
}

void Dosemu2Lock::CollectDead() const {
  if (others_ && (state_ == State::kHeld || state_ == State::kFound)) {
    Dosemu2CollectDead(dir_fd_.get());
  }
}

int Dosemu2CollectDead(int lock_fd, bool* left) {
  if (left != nullptr) *left = true;
  // Only in the lock directory itself, reached without links: what is removed here is
  // removed for everyone.
  const int list_fd = openat(lock_fd, ".", kDirFlags);
  if (list_fd < 0) return 0;
  std::unique_ptr<DIR, DirCloser> d(fdopendir(list_fd));
  if (!d) {
    close(list_fd);
    return 0;
  }
  int removed = 0, remaining = 0;
  while (const dirent* e = readdir(d.get())) {
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    ++remaining;
    if (name.substr(0, kOwnerPrefix.size()) != kOwnerPrefix) continue;
    OwnedFd fd(openat(lock_fd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // A living owner holds its file exclusively; one we can lock shared has died.
    if (flock(fd.get(), LOCK_SH | LOCK_NB) == 0 && unlinkat(lock_fd, e->d_name, 0) == 0) {
      ++removed;
      --remaining;
    }
  }
  if (left != nullptr) *left = remaining > 0;
  return removed;
}

}  // namespace platform::dos
