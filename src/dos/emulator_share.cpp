#include "dos/emulator_share.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "dos/dos_constants.h"
#include "dos/emulator_dosemu2.h"
#include "dos/emulator_lock_dirs.h"
#include "dos/io_codes.h"

namespace platform::dos {

namespace {

static_assert(sizeof(off_t) >= 8, "the DOSBox-X byte lies at 4 GiB");

using io_codes::kAccessDenied;
using io_codes::kInvalidAccessCode;
using io_codes::kTooManyOpenFiles;

constexpr std::string_view kMutexGroup = "dosemu2_ex";
constexpr std::string_view kMarkerGroup = "dosemu2_sh";
// dosemu2 waits for a file's mutex; we wait a while, then count the file as held, so that
// a stuck holder cannot hang us (the caller's retries take over).
constexpr int kMutexWaitMs = 2000;
// Markers are only ever held shared; an exclusive holder is a test, over in microseconds.
constexpr int kMarkerWaitMs = 2000;

constexpr off_t kDosboxByte = off_t{1} << 32;

constexpr std::chrono::milliseconds kAbsentRootRecheck{100};

using Mode = OpenModeParts;

// ---- DOSBox-X: one byte ----

flock ByteRange(short type) {
  flock lock{};  // l_pid 0, as description locks need
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kDosboxByte;
  lock.l_len = 1;
  return lock;
}

// The lock another holder has on the byte: F_UNLCK when none, or when the file system
// cannot tell (then DOSBox-X does not check either).
short ByteHolder(int fd) {
  flock probe = ByteRange(F_WRLCK);
  if (fcntl(fd, F_OFD_GETLK, &probe) != 0) return F_UNLCK;
  return probe.l_type;
}

// DOSBox-X's rules for a new open against the lock it finds on the byte.
bool DosboxRefuses(const Mode& m, short held) {
  if (held == F_UNLCK) return false;
  // A read lock keeps writers out; a write lock keeps readers out.
  if (held == F_RDLCK && m.access != kAccessRead) return true;
  if (held == F_WRLCK && m.access != kAccessWrite) return true;
  switch (m.sharing) {
    case kSharingCompat: return held == F_WRLCK;
    case kSharingDenyAll: return true;
    case kSharingDenyWrite: return held == F_WRLCK;
    case kSharingDenyRead: return held == F_RDLCK;
    default: return false;
  }
}

// The lock DOSBox-X would place for this mode, F_UNLCK for none.
short DosboxLockFor(const Mode& m) {
  switch (m.sharing) {
    case kSharingDenyAll: return m.access == kAccessRead ? F_RDLCK : F_WRLCK;
    case kSharingDenyWrite: return m.reads() ? F_RDLCK : F_UNLCK;
    case kSharingDenyRead: return m.writes() ? F_WRLCK : F_UNLCK;
    default: return F_UNLCK;
  }
}

void DropByte(int fd) {
  flock lock = ByteRange(F_UNLCK);
  fcntl(fd, F_OFD_SETLK, &lock);
}

// Takes our byte first and looks after, so that a DOSBox-X open racing ours sees us once we
// have looked. A take that conflicts is let go, as DOSBox-X lets go of its own: that only
// happens where DOS allows both opens (two deny-read writers). `fd` has the open's access,
// which is what the lock for its mode needs.
std::uint16_t ClaimByte(int fd, const Mode& m, int& byte_fd) {
  byte_fd = -1;
  const short type = DosboxLockFor(m);
  if (type != F_UNLCK) {
    flock lock = ByteRange(type);
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) byte_fd = fd;
  }
  if (DosboxRefuses(m, ByteHolder(fd))) {
    if (byte_fd >= 0) DropByte(byte_fd);
    byte_fd = -1;
    return kAccessDenied;
  }
  return 0;
}

// ---- dosemu2: the markers ----

enum Marker : std::size_t {
  kCompat,
  kNoncompat,
  kDenyRead,
  kDenyWrite,
  kRead,
  kWrite,
  kMarkers,
};

constexpr std::array<std::string_view, kMarkers> kMarkerSuffix = {".compat", ".noncompat", ".denyR",
                                                                  ".denyW",  ".R",         ".W"};

using MarkerSet = std::array<bool, kMarkers>;

// What dosemu2 tests and takes for a mode. It grants two read-only opens more than this
// (a compatibility reader among sharing readers and the reverse, taking no markers at
// all); DOS does not, and neither do we.
void MarkersFor(const Mode& m, MarkerSet& test, MarkerSet& take) {
  test = {};
  take = {};
  if (m.sharing == kSharingCompat) {
    test[kNoncompat] = true;
    take[kCompat] = true;
  } else {
    test[kCompat] = true;
    test[kDenyRead] = m.reads();
    test[kDenyWrite] = m.writes();
    test[kRead] = m.denies_read();
    test[kWrite] = m.denies_write();
    take[kNoncompat] = true;
    take[kDenyRead] = m.denies_read();
    take[kDenyWrite] = m.denies_write();
  }
  take[kRead] = m.reads();
  take[kWrite] = m.writes();
}

// A lock that cannot be taken refuses the open; out of descriptors, it says so, as an open
// that found none would.
std::uint16_t Refusal(int err) {
  return err == EMFILE || err == ENFILE ? kTooManyOpenFiles : kAccessDenied;
}

bool Held(Dosemu2Root& root, const std::string& name, bool taking = false) {
  return root.TestHeld(Dosemu2Group::kMarkers, name, taking) == Dosemu2Held::kHeld;
}

// One lock root: prepare everything that others cannot see yet, then the mutex, the test
// and the take, and the mutex goes at once. Any lock that cannot be made or placed refuses
// the open: taking the file without it would hide our open from dosemu2's programs.
std::uint16_t ClaimDosemu2(const std::shared_ptr<Dosemu2Root>& root, const std::string& key,
                           const Mode& m, std::vector<Dosemu2Lock>& held) {
  MarkerSet test, take;
  MarkersFor(m, test, take);
  Dosemu2Lock mutex;
  if (int err = mutex.Prepare(root, Dosemu2Group::kMutexes, key, true); err != 0) {
    return Refusal(err);
  }
  // A marker too long for the root's names dosemu2 cannot make either, and its test of one
  // reads as held: it goes untaken, as dosemu2 leaves it. The open-at-all marker is needed.
  std::vector<Dosemu2Lock> markers;
  for (std::size_t i = 0; i < kMarkers; ++i) {
    if (!take[i]) continue;
    Dosemu2Lock lock;
    const int err =
        lock.Prepare(root, Dosemu2Group::kMarkers, key + std::string(kMarkerSuffix[i]), false);
    if (err == ENAMETOOLONG) continue;
    if (err != 0) return Refusal(err);
    markers.push_back(std::move(lock));
  }
  Dosemu2Lock open_marker;
  if (int err = open_marker.Prepare(root, Dosemu2Group::kMarkers, key, false); err != 0) {
    return Refusal(err);
  }

  if (int err = mutex.Publish(kMutexWaitMs); err != 0) return Refusal(err);
  mutex.CollectDead();
  // dosemu2 waits on the mutex from here: only the tests and the takes until it goes.
  for (std::size_t i = 0; i < kMarkers; ++i) {
    if (test[i] && Held(*root, key + std::string(kMarkerSuffix[i]), take[i])) {
      return kAccessDenied;
    }
  }
  const std::size_t first = held.size();
  for (Dosemu2Lock& lock : markers) {
    if (int err = lock.Publish(kMarkerWaitMs); err != 0) return Refusal(err);
    held.push_back(std::move(lock));
  }
  if (int err = open_marker.Publish(kMarkerWaitMs); err != 0) return Refusal(err);
  held.push_back(std::move(open_marker));
  mutex.Release();
  // Dead owners' leftovers bind nobody; they are cleared once the mutex is free again.
  for (std::size_t i = first; i < held.size(); ++i) held[i].CollectDead();
  return 0;
}

// The root's own state, or one of its groups', as the sysop is told it: empty when usable.
std::string RootProblem(const std::string& root) {
  std::string why;
  OwnedFd fd(OpenLockRoot(root, &why));
  if (!fd.valid() && errno == ENOENT) return "";
  const std::string advice =
      ", so no lock there can be trusted. dosemu2 makes its lock root and the groups in it "
      "itself, owned by its user and mode 0755: remove what is wrong, run as the user that "
      "owns the root, or set DUSK_SHARE";
  if (!fd.valid()) {
    // A link in the root's place is never used for locks: said at start, rather than
    // refusing every file with a dosemu2 that locks through the link.
    if (why == "is a symbolic link") {
      return "the dosemu2 lock root " + root +
             " is a symbolic link, which is not used for locks: give the directory itself "
             "(DUSK_SHARE=dosemu2=DIR)";
    }
    return "the dosemu2 lock root " + root + " " + why + advice;
  }
  const std::string cannot_lock =
      ", which this user cannot make locks in: run as the user dosemu2 runs as, or set "
      "DUSK_SHARE";
  if (faccessat(fd.get(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
    return "the dosemu2 lock root " + root + " is a directory" + cannot_lock;
  }
  for (std::string_view group : {kMarkerGroup, kMutexGroup}) {
    OwnedFd g(OpenLockDir(fd.get(), group, &why));
    if (!g.valid() && errno == ENOENT) continue;
    const std::string named = "the dosemu2 lock root " + root + " has a " + std::string(group);
    if (!g.valid()) return named + " that " + why + advice;
    if (faccessat(g.get(), ".", W_OK | X_OK, AT_EACCESS) != 0) return named + cannot_lock;
  }
  return "";
}

}  // namespace

bool CheckDosemu2Roots(const EmulatorSettings& settings, std::string& message) {
  if (!settings.dosemu2) return true;
  for (const std::string& root : settings.dosemu2_roots) {
    message = RootProblem(root);
    if (!message.empty()) return false;
  }
  return true;
}

EmulatorClaim::EmulatorClaim(EmulatorClaim&& other) noexcept
    : locks_(std::move(other.locks_)), byte_fd_(std::exchange(other.byte_fd_, -1)) {
  other.locks_.clear();
}

EmulatorClaim& EmulatorClaim::operator=(EmulatorClaim&& other) noexcept {
  if (this != &other) {
    Release();
    locks_ = std::move(other.locks_);
    other.locks_.clear();
    byte_fd_ = std::exchange(other.byte_fd_, -1);
  }
  return *this;
}

void EmulatorClaim::Release() {
  locks_.clear();
  if (byte_fd_ >= 0) DropByte(byte_fd_);
  byte_fd_ = -1;
}

EmulatorShare::EmulatorShare(EmulatorSettings settings)
    : settings_(std::move(settings)), roots_(settings_.dosemu2_roots.size()) {}

// A root that does not exist belongs to no dosemu2 that ever ran: dosemu2 makes its root at
// start and leaves it. One that exists but cannot be used (replaced by a link or a
// stranger's directory since the start, say) refuses: nobody could see our locks.
std::uint16_t EmulatorShare::OpenRoots(Roots& roots) const {
  roots.clear();
  if (!settings_.dosemu2) return 0;
  const auto now = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < roots_.size(); ++i) {
    RootState& s = roots_[i];
    const std::string& path = settings_.dosemu2_roots[i];
    // dosemu2 makes its root while it reads its configuration, long before a DOS program
    // it runs can open a file: a root found absent a moment ago has no locks in it yet.
    if (!s.root && now < s.absent_until) continue;
    struct stat st {};
    const bool there = lstat(path.c_str(), &st) == 0;
    if (!there && errno == ENOENT) {
      if (s.root) s.root->Abandon();  // gone with everything in it
      s.root.reset();
      s.absent_until = now + kAbsentRootRecheck;
      continue;
    }
    if (!(there && s.root && s.root->Same(st))) {
      if (s.root) s.root->Abandon();
      s.root = Dosemu2Root::Open(path);
      if (!s.root) {
        if (errno == ENOENT) {
          s.absent_until = now + kAbsentRootRecheck;
          continue;
        }
        roots.clear();
        return Refusal(errno);
      }
      // Once a run: what makers that died left in the root.
      if (!s.swept) {
        CollectDeadPrivateDirs(s.root->fd());
        s.swept = true;
      }
    }
    if (int err = s.root->CheckGroups(); err != 0) {
      s.root->Abandon();
      s.root.reset();
      roots.clear();
      return Refusal(err);
    }
    roots.push_back(s.root);
  }
  return 0;
}

std::uint16_t EmulatorShare::Claim(int fd, std::string_view host_path, std::uint8_t open_mode,
                                   EmulatorClaim& claim) const {
  claim.Release();
  const std::optional<Mode> decoded = DecodeOpenMode(open_mode);
  if (!decoded) return kInvalidAccessCode;
  const Mode& m = *decoded;
  if (settings_.dosbox_x) {
    if (std::uint16_t code = ClaimByte(fd, m, claim.byte_fd_); code != 0) {
      return code;
    }
  }
  Roots roots;
  if (std::uint16_t code = OpenRoots(roots); code != 0) {
    claim.Release();
    return code;
  }
  if (!roots.empty()) {
    const std::string key = Dosemu2Key(Dosemu2Path(settings_, host_path));
    for (const std::shared_ptr<Dosemu2Root>& root : roots) {
      if (std::uint16_t code = ClaimDosemu2(root, key, m, claim.locks_); code != 0) {
        claim.Release();
        return code;
      }
    }
  }
  return 0;
}

std::uint16_t EmulatorShare::ClaimChange(const std::vector<ChangeTarget>& targets,
                                         EmulatorChange& change) const {
  change.Release();
  if (settings_.dosbox_x) {
    // Any lock on the byte is an open that denies something: DOS refuses to touch the file.
    for (const ChangeTarget& t : targets) {
      if (t.fd >= 0 && ByteHolder(t.fd) != F_UNLCK) return kAccessDenied;
    }
  }
  std::vector<std::string> keys;
  for (const ChangeTarget& t : targets) {
    std::string key = Dosemu2Key(Dosemu2Path(settings_, t.host_path));
    // One mutex per file: a second lock of our own would wait for the first.
    bool seen = false;
    for (const std::string& k : keys) seen = seen || k == key;
    if (!seen) keys.push_back(std::move(key));
  }
  Roots roots;
  if (std::uint16_t code = OpenRoots(roots); code != 0) return code;
  for (const std::shared_ptr<Dosemu2Root>& root : roots) {
    for (const std::string& key : keys) {
      Dosemu2Lock mutex;
      int err = mutex.Prepare(root, Dosemu2Group::kMutexes, key, true);
      if (err == 0) err = mutex.Publish(kMutexWaitMs);
      if (err == 0) mutex.CollectDead();
      if (err != 0 || Held(*root, key)) {
        change.Release();
        return err != 0 ? Refusal(err) : kAccessDenied;
      }
      change.mutexes_.push_back(std::move(mutex));
    }
  }
  return 0;
}

}  // namespace platform::dos
