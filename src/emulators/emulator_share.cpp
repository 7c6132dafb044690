#include "emulators/emulator_share.h"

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

#include "dosbase/dos_constants.h"
#include "dosbase/io_codes.h"
#include "emulators/emulator_dosboxx.h"
#include "emulators/emulator_dosemu2.h"
#include "emulators/emulator_dosemu2_claim.h"
#include "emulators/emulator_lock_dirs.h"

namespace platform::dos {

namespace {

using io_codes::kAccessDenied;
using io_codes::kInvalidAccessCode;

constexpr std::chrono::milliseconds kAbsentRootRecheck{100};
// How often a run clears a root of what the dead left: a lock directory left by a process
// that is gone is taken away within this of the next claim that passes.
constexpr std::chrono::seconds kSweepEvery{30};

}  // namespace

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
  if (byte_fd_ >= 0) DropDosboxByte(byte_fd_);
  byte_fd_ = -1;
}

std::chrono::steady_clock::time_point EmulatorShare::SteadyNow() {
  return std::chrono::steady_clock::now();
}

EmulatorShare::EmulatorShare(EmulatorSettings settings, Clock clock)
    : settings_(std::move(settings)), clock_(clock), roots_(settings_.dosemu2_roots.size()) {
  // A root the start found absent is taken as absent for as long as one found so here is.
  for (std::size_t i = 0; i < roots_.size() && i < settings_.roots_absent_at.size(); ++i) {
    if (settings_.roots_absent_at[i])
      roots_[i].absent_until = *settings_.roots_absent_at[i] + kAbsentRootRecheck;
  }
}

// A root that does not exist belongs to no dosemu2 that ever ran: dosemu2 makes its root at
// start and leaves it. One that exists but cannot be used (replaced by a link or a
// stranger's directory since the start, say) refuses: nobody could see our locks.
std::uint16_t EmulatorShare::UseRoot(RootState& s, const std::string& path, uid_t file_owner,
                                     std::chrono::steady_clock::time_point now,
                                     Roots& roots) const {
  // dosemu2 makes its root while it reads its configuration, long before a DOS program
  // it runs can open a file: a root found absent a moment ago has no locks in it yet.
  if (!s.root && now < s.absent_until) return 0;
  struct stat st {};
  const bool there = lstat(path.c_str(), &st) == 0;
  if (!there && errno == ENOENT) {
    if (s.root) s.root->Abandon();  // gone with everything in it
    s.root.reset();
    s.absent_until = now + kAbsentRootRecheck;
    return 0;
  }
  if (!(there && s.root && s.root->Same(st))) {
    if (s.root) s.root->Abandon();
    s.root = Dosemu2Root::Open(path, file_owner);
    if (!s.root) {
      if (errno == ENOENT) {
        s.absent_until = now + kAbsentRootRecheck;
        return 0;
      }
      return Dosemu2Refusal(errno);
    }
  }
  if (int err = s.root->CheckGroups(); err != 0) {
    s.root->Abandon();
    s.root.reset();
    return Dosemu2Refusal(err);
  }
  // What the dead left: at the first claim, and again while the run goes on.
  if (!s.swept || now - s.swept_at >= kSweepEvery) {
    s.root->Sweep(st.st_nlink);
    s.swept = true;
    s.swept_at = now;
  }
  roots.push_back(s.root);
  return 0;
}

void EmulatorShare::AddOwner(int fd, Owners& owners) const {
  struct stat st {};
  if (!settings_.dosemu2_owner_roots || fd < 0 || fstat(fd, &st) != 0) return;
  for (uid_t known : owners) {
    if (known == st.st_uid) return;
  }
  owners.push_back(st.st_uid);
}

std::uint16_t EmulatorShare::OpenRoots(const Owners& owners, Roots& roots) const {
  roots.clear();
  if (!settings_.dosemu2) return 0;
  const auto now = clock_();
  std::uint16_t code = 0;
  for (std::size_t i = 0; i < roots_.size() && code == 0; ++i) {
    code = UseRoot(roots_[i], settings_.dosemu2_roots[i], kNoFileOwner, now, roots);
  }
  for (std::size_t i = 0; i < owners.size() && code == 0; ++i) {
    const uid_t uid = owners[i];
    OwnerRoot* known = nullptr;
    for (OwnerRoot& r : owner_roots_) {
      if (r.uid == uid) known = &r;
    }
    if (known == nullptr) {
      std::string path = DefaultDosemu2Root(uid);
      bool configured = false;
      for (const std::string& r : settings_.dosemu2_roots) configured = configured || r == path;
      owner_roots_.push_back({uid, configured ? std::string() : std::move(path), {}});
      known = &owner_roots_.back();
    }
    if (!known->path.empty()) code = UseRoot(known->state, known->path, uid, now, roots);
  }
  if (code != 0) roots.clear();
  return code;
}

std::uint16_t EmulatorShare::Claim(int fd, std::string_view host_path, std::uint8_t open_mode,
                                   EmulatorClaim& claim, bool byte_seen_free) const {
  claim.Release();
  const std::optional<OpenModeParts> decoded = DecodeOpenMode(open_mode);
  if (!decoded) return kInvalidAccessCode;
  const OpenModeParts& m = *decoded;
  if (settings_.dosbox_x) {
    if (std::uint16_t code = ClaimDosboxByte(fd, m, claim.byte_fd_, byte_seen_free); code != 0) {
      return code;
    }
  }
  Owners owners;
  AddOwner(fd, owners);
  Roots roots;
  if (std::uint16_t code = OpenRoots(owners, roots); code != 0) {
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

std::optional<std::uint16_t> EmulatorShare::Test(int fd, std::string_view host_path,
                                                 std::uint8_t open_mode,
                                                 bool byte_seen_free) const {
  const std::optional<OpenModeParts> decoded = DecodeOpenMode(open_mode);
  if (!decoded) return kInvalidAccessCode;
  if (settings_.dosbox_x) {
    if (std::uint16_t code = TestDosboxByte(fd, *decoded, byte_seen_free); code != 0) return code;
  }
  Owners owners;
  AddOwner(fd, owners);
  Roots roots;
  if (std::uint16_t code = OpenRoots(owners, roots); code != 0) return code;
  if (roots.empty()) return std::uint16_t{0};
  const std::string key = Dosemu2Key(Dosemu2Path(settings_, host_path));
  for (const std::shared_ptr<Dosemu2Root>& root : roots) {
    const std::optional<std::uint16_t> seen = TestDosemu2(root, key, *decoded);
    if (!seen || *seen != 0) return seen;
  }
  return std::uint16_t{0};
}

std::uint16_t EmulatorShare::ClaimChange(const std::vector<ChangeTarget>& targets,
                                         EmulatorChange& change) const {
  change.Release();
  if (settings_.dosbox_x) {
    // Any lock on the byte is an open that denies something: DOS refuses to touch the file.
    for (const ChangeTarget& t : targets) {
      if (t.fd >= 0 && !t.byte_seen_free && DosboxByteHeld(t.fd)) return kAccessDenied;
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
  Owners owners;
  for (const ChangeTarget& t : targets) AddOwner(t.fd, owners);
  Roots roots;
  if (std::uint16_t code = OpenRoots(owners, roots); code != 0) return code;
  for (const std::shared_ptr<Dosemu2Root>& root : roots) {
    for (const std::string& key : keys) {
      if (std::uint16_t code = HoldDosemu2Mutex(root, key, change.mutexes_); code != 0) {
        change.Release();
        return code;
      }
    }
  }
  return 0;
}

}  // namespace platform::dos
