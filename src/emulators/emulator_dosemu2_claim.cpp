#include "emulators/emulator_dosemu2_claim.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <utility>

#include "dosbase/io_codes.h"
#include "emulators/emulator_lock_dirs.h"

namespace platform::dos {

namespace {

using io_codes::kAccessDenied;
using io_codes::kTooManyOpenFiles;

constexpr std::string_view kMutexGroup = "dosemu2_ex";
constexpr std::string_view kMarkerGroup = "dosemu2_sh";
// dosemu2 waits for a file's mutex; we wait a while, then count the file as held, so that
// a stuck holder cannot hang us (the caller's retries take over).
constexpr int kMutexWaitMs = 2000;
// Markers are only ever held shared; an exclusive holder is a test, over in microseconds.
constexpr int kMarkerWaitMs = 2000;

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

// What dosemu2 takes for a mode when it grants it.
MarkerSet MarkersTaken(const OpenModeParts& m) {
  MarkerSet take{};
  take[kCompat] = m.sharing == kSharingCompat;
  take[kNoncompat] = m.sharing != kSharingCompat;
  take[kDenyRead] = take[kNoncompat] && m.denies_read();
  take[kDenyWrite] = take[kNoncompat] && m.denies_write();
  take[kRead] = m.reads();
  take[kWrite] = m.writes();
  return take;
}

bool LockHeld(Dosemu2Root& root, const std::string& name, bool taking = false) {
  return root.TestHeld(Dosemu2Group::kMarkers, name, taking) == Dosemu2Held::kHeld;
}

// A file's markers as one claim or test reads them: each looked at once at most.
class MarkerLook {
 public:
  MarkerLook(Dosemu2Root& root, const std::string& key, const MarkerSet& taking)
      : root_(root), key_(key), taking_(taking) {}
  bool Held(Marker i) {
    if (!seen_[i]) {
      held_[i] = LockHeld(root_, key_ + std::string(kMarkerSuffix[i]), taking_[i]);
      seen_[i] = true;
    }
    return held_[i];
  }

 private:
  Dosemu2Root& root_;
  const std::string& key_;
  const MarkerSet& taking_;
  MarkerSet seen_{};
  MarkerSet held_{};
};

// Whether dosemu2 refuses the mode `m` (dosemu2's open_compat and open_share, in
// src/dosext/mfs/share.c): a compatibility open is refused by any sharing open, a sharing
// open by any compatibility open and as DOS's sharing rules say. Then, as its do_mfs_open
// does "to be compatible with DOS 7", a read-only open passes all the same where nobody has
// the file open for writing: a compatibility one where nobody denies reading either, a
// sharing one that denies no reading where a compatibility open is what refused it.
bool Dosemu2Refuses(const OpenModeParts& m, MarkerLook& look) {
  const bool compat = m.sharing == kSharingCompat;
  const bool refused = compat ? look.Held(kNoncompat)
                              : look.Held(kCompat) || (m.reads() && look.Held(kDenyRead)) ||
                                    (m.writes() && look.Held(kDenyWrite)) ||
                                    (m.denies_read() && look.Held(kRead)) ||
                                    (m.denies_write() && look.Held(kWrite));
  if (!refused || m.writes()) return refused;
  if (compat) return look.Held(kDenyRead) || look.Held(kWrite);
  return m.denies_read() || !look.Held(kCompat) || look.Held(kWrite);
}

// The root's own state, or one of its groups', as the sysop is told it: empty when usable.
std::string RootProblem(const std::string& root, bool* absent = nullptr,
                        uid_t file_owner = kNoFileOwner) {
  std::string why;
  OwnedFd fd(OpenLockRoot(root, &why, file_owner));
  if (!fd.valid() && errno == ENOENT) {
    if (absent != nullptr) *absent = true;
    return "";
  }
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
    OwnedFd g(OpenLockDir(fd.get(), group, &why, file_owner));
    if (!g.valid() && errno == ENOENT) continue;
    const std::string named = "the dosemu2 lock root " + root + " has a " + std::string(group);
    if (!g.valid()) return named + " that " + why + advice;
    if (faccessat(g.get(), ".", W_OK | X_OK, AT_EACCESS) != 0) return named + cannot_lock;
  }
  return "";
}

}  // namespace

std::uint16_t Dosemu2Refusal(int err) {
  return err == EMFILE || err == ENFILE ? kTooManyOpenFiles : kAccessDenied;
}

std::uint16_t ClaimDosemu2(const std::shared_ptr<Dosemu2Root>& root, const std::string& key,
                           const OpenModeParts& m, std::vector<Dosemu2Lock>& held) {
  const MarkerSet take = MarkersTaken(m);
  Dosemu2Lock mutex;
  if (int err = mutex.Prepare(root, Dosemu2Group::kMutexes, key, true); err != 0) {
    return Dosemu2Refusal(err);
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
    if (err != 0) return Dosemu2Refusal(err);
    markers.push_back(std::move(lock));
  }
  Dosemu2Lock open_marker;
  if (int err = open_marker.Prepare(root, Dosemu2Group::kMarkers, key, false); err != 0) {
    return Dosemu2Refusal(err);
  }

  if (int err = mutex.Publish(kMutexWaitMs); err != 0) return Dosemu2Refusal(err);
  mutex.CollectDead();
  // dosemu2 waits on the mutex from here: only the tests and the takes until it goes. An
  // open that dosemu2 lets through as DOS 7 would still takes the markers of its mode, so
  // that what it denies stays denied to those who come after.
  MarkerLook look(*root, key, take);
  if (Dosemu2Refuses(m, look)) return kAccessDenied;
  const std::size_t first = held.size();
  for (Dosemu2Lock& lock : markers) {
    if (int err = lock.Publish(kMarkerWaitMs); err != 0) return Dosemu2Refusal(err);
    held.push_back(std::move(lock));
  }
  if (int err = open_marker.Publish(kMarkerWaitMs); err != 0) return Dosemu2Refusal(err);
  held.push_back(std::move(open_marker));
  mutex.Release();
  // Dead owners' leftovers bind nobody; they are cleared once the mutex is free again.
  for (std::size_t i = first; i < held.size(); ++i) held[i].CollectDead();
  return 0;
}

std::uint16_t HoldDosemu2Mutex(const std::shared_ptr<Dosemu2Root>& root, const std::string& key,
                               std::vector<Dosemu2Lock>& mutexes) {
  Dosemu2Lock mutex;
  int err = mutex.Prepare(root, Dosemu2Group::kMutexes, key, true);
  if (err == 0) err = mutex.Publish(kMutexWaitMs);
  if (err == 0) mutex.CollectDead();
  if (err != 0) return Dosemu2Refusal(err);
  if (LockHeld(*root, key)) return kAccessDenied;
  mutexes.push_back(std::move(mutex));
  return 0;
}

std::optional<std::uint16_t> TestDosemu2(const std::shared_ptr<Dosemu2Root>& root,
                                         const std::string& key, const OpenModeParts& m) {
  // A claim under way may be about to take a marker: only a claim, waiting its turn, tells.
  if (root->TestHeld(Dosemu2Group::kMutexes, key, false) == Dosemu2Held::kHeld) {
    return std::nullopt;
  }
  const MarkerSet none{};
  MarkerLook look(*root, key, none);
  return Dosemu2Refuses(m, look) ? kAccessDenied : std::uint16_t{0};
}

bool CheckDosemu2Roots(const EmulatorSettings& settings, std::string& message) {
  EmulatorSettings looked = settings;
  return CheckDosemu2Roots(looked, message);
}

bool CheckDosemu2Roots(EmulatorSettings& settings, std::string& message) {
  if (!settings.dosemu2) return true;
  settings.roots_absent_at.assign(settings.dosemu2_roots.size(), std::nullopt);
  for (std::size_t i = 0; i < settings.dosemu2_roots.size(); ++i) {
    const auto looked = std::chrono::steady_clock::now();
    bool absent = false;
    message = RootProblem(settings.dosemu2_roots[i], &absent);
    if (!message.empty()) return false;
    if (absent) settings.roots_absent_at[i] = looked;
  }
  return true;
}

bool CheckDosemu2RootOf(const EmulatorSettings& settings, const std::string& host_path,
                        std::string& message) {
  struct stat st {};
  if (!settings.dosemu2 || !settings.dosemu2_owner_roots || stat(host_path.c_str(), &st) != 0) {
    return true;
  }
  const std::string root = DefaultDosemu2Root(st.st_uid);
  for (const std::string& r : settings.dosemu2_roots) {
    if (r == root) return true;
  }
  message = RootProblem(root, nullptr, st.st_uid);
  return message.empty();
}

}  // namespace platform::dos
