#include "dos/share_locks.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <ctime>

#include "dosbase/dos_constants.h"
#include "dosbase/io_codes.h"

// Every open holds shared locks on the reserved bytes that describe it, and no other
// description may hold a byte that conflicts with it. A claim first takes a guard byte (a
// shared lock that it then checks nobody else holds, so only one claim at a time passes),
// tests the bytes of the others and only then takes its own: a refused claim never locked
// anything another claim could see. Two claims that meet at the guard back off and try
// again; the guard is held for a few lock calls, never across I/O.
//
// The check of the guard and the test of the others' bytes are one look over everything
// from the first byte to the guard. When it finds nothing, no other claim was under way at
// that moment and none had taken bytes, and any claim that starts later meets our guard and
// backs off until ours are taken: four lock calls in all. Only when it finds something is
// the guard looked at alone, and then the bytes run by run.
//
// The look starts at 4 GiB, below which every DOS record lock lies, and so also sees the
// byte there that DOSBox-X locks for its programs' opens: when the look finds nothing, the
// caller knows that byte was free too and need not ask again. An existence test only looks.
//
// Taking our bytes first and looking once afterwards would save two calls more, but the
// bytes of a try that then gives way are seen meanwhile: a third claim could be refused for
// an open that never stood.
//
// Second open against one existing open (Y allowed, N refused with 5):
//
//   existing \ new  | compat | deny all | deny write | deny read | deny none
//                   | R W RW | R  W  RW | R  W  RW   | R  W  RW  | R  W  RW
//   compat, any     | Y Y Y  | N  N  N  | N  N  N    | N  N  N   | N  N  N
//   deny all, any   | N N N  | N  N  N  | N  N  N    | N  N  N   | N  N  N
//   deny write  R   | N N N  | N  N  N  | Y  N  N    | N  N  N   | Y  N  N
//               W   | N N N  | N  N  N  | N  N  N    | Y  N  N   | Y  N  N
//               RW  | N N N  | N  N  N  | N  N  N    | N  N  N   | Y  N  N
//   deny read   R   | N N N  | N  N  N  | N  Y  N    | N  N  N   | N  Y  N
//               W   | N N N  | N  N  N  | N  N  N    | N  Y  N   | N  Y  N
//               RW  | N N N  | N  N  N  | N  N  N    | N  N  N   | N  Y  N
//   deny none   R   | N N N  | N  N  N  | Y  Y  Y    | N  N  N   | Y  Y  Y
//               W   | N N N  | N  N  N  | N  N  N    | Y  Y  Y   | Y  Y  Y
//               RW  | N N N  | N  N  N  | N  N  N    | N  N  N   | Y  Y  Y
//
// Outside compatibility mode: the new access must not be one an existing open denies, and
// the new denials must not cover an existing open's access. Compatibility mode mixes only
// with itself, in any process: DOS let a read-only compatibility open meet deny-write and
// deny-none readers when the file was read-only, and we do not, so that a program that opens
// in compatibility mode always has the file to itself among sharing-mode opens. DOS's
// critical-error refusals are plain refusals here. Against several existing opens the
// rules hold with each of them.

namespace platform::dos {
namespace {

static_assert(sizeof(off_t) >= 8, "the reserved bytes lie past 4 GiB");

using io_codes::kAccessDenied;
using io_codes::kInvalidAccessCode;
using io_codes::kInvalidHandle;

// Far past any record lock a DOS program can place (its offsets are 32-bit).
constexpr off_t kReservedBase = off_t{1} << 40;

enum Marker : std::size_t {
  kCompat,     // opened in compatibility mode
  kRead,       // has read access, sharing mode
  kWrite,      // has write access, sharing mode
  kDenyRead,   // denies others reading
  kDenyWrite,  // denies others writing
  kMoving,     // held only while the file is erased or renamed
  kMarkers,
};

// The guard lies apart from the markers, so that releasing a claim's markers never touches it.
constexpr off_t kGuard = kReservedBase + 64;

// Everything a claim's first look covers: from the first byte past the 32-bit offsets of
// DOS record locks to the guard.
constexpr off_t kHighBytes = off_t{1} << 32;
flock HighBytes() {
  flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kHighBytes;
  lock.l_len = kGuard - kHighBytes + 1;
  return lock;
}

// A guard that stays taken this long belongs to a stopped program: refuse rather than hang.
constexpr auto kGuardPatience = std::chrono::seconds(2);

using MarkerSet = std::array<bool, kMarkers>;

struct Claim {
  MarkerSet hold{};   // bytes this description locks
  MarkerSet probe{};  // bytes no other description may hold
};

// Every sharing-mode open holds kRead or kWrite, so a compatibility open that probes them
// sees every sharing-mode open; one that probes kCompat sees every compatibility open.
bool Decode(std::uint8_t open_mode, Claim& claim) {
  const std::optional<OpenModeParts> mode = DecodeOpenMode(open_mode);
  if (!mode) return false;
  if (mode->sharing == kSharingCompat) {
    claim.hold[kCompat] = true;
    claim.probe[kRead] = claim.probe[kWrite] = true;
    claim.probe[kDenyRead] = claim.probe[kDenyWrite] = true;
    return true;
  }
  const bool reads = mode->reads();
  const bool writes = mode->writes();
  const bool denies_read = mode->denies_read();
  const bool denies_write = mode->denies_write();
  claim.hold[kRead] = reads;
  claim.hold[kWrite] = writes;
  claim.hold[kDenyRead] = denies_read;
  claim.hold[kDenyWrite] = denies_write;
  claim.probe[kCompat] = true;
  claim.probe[kDenyRead] = reads;
  claim.probe[kDenyWrite] = writes;
  claim.probe[kRead] = denies_read;
  claim.probe[kWrite] = denies_write;
  return true;
}

flock Range(short type, off_t start, off_t count) {
  flock lock{};  // l_pid must be 0 for description locks
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = count;
  return lock;
}

flock Markers(short type, std::size_t first, std::size_t count) {
  return Range(type, kReservedBase + static_cast<off_t>(first), static_cast<off_t>(count));
}

// The outcome of one lock call: 0, or the errno that refused it.
int SetLock(int fd, flock lock) {
  return fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

// 0 when no other description holds a byte of `lock`'s range, EAGAIN when one does.
int TestLock(int fd, flock lock) {
  if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return errno;
  return lock.l_type == F_UNLCK ? 0 : EAGAIN;
}

// Calls fn(first, count) for each run of consecutive set markers, stopping at the first
// nonzero result, which it returns.
template <typename Fn>
int ForEachRun(const MarkerSet& set, Fn fn) {
  for (std::size_t i = 0; i < kMarkers;) {
    if (!set[i]) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < kMarkers && set[end]) ++end;
    if (int err = fn(i, end - i); err != 0) return err;
    i = end;
  }
  return 0;
}

void ReleaseMarkers(int fd) {
  SetLock(fd, Markers(F_UNLCK, 0, kMarkers));
}

void ReleaseGuard(int fd) {
  SetLock(fd, Range(F_UNLCK, kGuard, 1));
}

// 0 with the guard held, and `alone` when no other description held any reserved byte as
// it was taken; otherwise the errno (ETIMEDOUT after kGuardPatience).
int TakeGuard(int fd, bool& alone) {
  const auto deadline = std::chrono::steady_clock::now() + kGuardPatience;
  for (unsigned attempt = 0;; ++attempt) {
    if (int err = SetLock(fd, Range(F_RDLCK, kGuard, 1)); err != 0) return err;
    int seen = TestLock(fd, HighBytes());
    alone = seen == 0;
    if (alone) return 0;
    // Someone holds something: the guard, or only bytes of the opens that stand?
    if (seen == EAGAIN) seen = TestLock(fd, Range(F_WRLCK, kGuard, 1));
    if (seen == 0) return 0;
    ReleaseGuard(fd);
    if (seen != EAGAIN) return seen;
    if (std::chrono::steady_clock::now() > deadline) return ETIMEDOUT;
    BackOff(attempt);
  }
}

// The others' bytes that refuse `claim`, tested one run at a time: a file on the move first.
int TestOthers(int fd, const Claim& claim, bool& moving) {
  if (int err = TestLock(fd, Markers(F_WRLCK, kMoving, 1)); err != 0) {
    moving = err == EAGAIN;
    return err;
  }
  return ForEachRun(claim.probe, [&](std::size_t first, std::size_t count) {
    return TestLock(fd, Markers(F_WRLCK, first, count));
  });
}

// Under the guard: test the others' bytes, then take our own. Most files are held by no one
// else (`alone`: the guard's look saw nothing); only when someone holds a byte are they
// tested run by run, to tell a refusal from a file on the move or a claim that fits.
int TestAndTake(int fd, const Claim& claim, bool alone, bool& moving) {
  int err = alone ? 0 : TestOthers(fd, claim, moving);
  if (err != 0) return err;
  err = ForEachRun(claim.hold, [&](std::size_t first, std::size_t count) {
    return SetLock(fd, Markers(F_RDLCK, first, count));
  });
  if (err != 0) ReleaseMarkers(fd);
  return err;
}

std::uint16_t Take(int fd, const Claim& claim, bool* high_clear) {
  if (high_clear != nullptr) *high_clear = false;
  if (fd < 0) return kInvalidHandle;
  bool moving = false;
  bool alone = false;
  int err = TakeGuard(fd, alone);
  if (err == 0) {
    err = TestAndTake(fd, claim, alone, moving);
    ReleaseGuard(fd);
  }
  if (high_clear != nullptr) *high_clear = err == 0 && alone;
  if (moving) return kClaimOnTheMove;
  switch (err) {
    case 0: return 0;
    // No locks on this file system: DOS without SHARE, where nothing is checked.
    case ENOLCK: return 0;
    case EBADF: return kInvalidHandle;
    default: return kAccessDenied;
  }
}

}  // namespace

std::uint16_t ClaimShare(int readable_fd, std::uint8_t open_mode, bool* high_clear) {
  Claim claim;
  if (high_clear != nullptr) *high_clear = false;
  if (!Decode(open_mode, claim)) return kInvalidAccessCode;
  return Take(readable_fd, claim, high_clear);
}

std::uint16_t TestShare(int readable_fd, std::uint8_t open_mode, bool* high_clear) {
  if (high_clear != nullptr) *high_clear = false;
  Claim claim;
  if (!Decode(open_mode, claim)) return kInvalidAccessCode;
  if (readable_fd < 0) return kInvalidHandle;
  // Nothing held by anyone, not even a guard: a claim now would stand.
  if (TestLock(readable_fd, HighBytes()) == 0) {
    if (high_clear != nullptr) *high_clear = true;
    return 0;
  }
  // Someone holds something: the claim itself tells whether it fits, and is let go.
  const std::uint16_t code = Take(readable_fd, claim, nullptr);
  if (code == 0) ReleaseMarkers(readable_fd);
  return code;
}

std::uint16_t ClaimToMove(int readable_fd, bool* high_clear) {
  Claim claim;
  // Any claim at all stands in the way: every open holds one of these bytes.
  claim.probe = {true, true, true, true, true, false};
  claim.hold[kMoving] = true;
  return Take(readable_fd, claim, high_clear);
}

void ReleaseShare(int readable_fd) {
  ReleaseMarkers(readable_fd);
}

void BackOff(unsigned attempt) {
  constexpr unsigned kYields = 3;
  constexpr long kMaxMicros = 1000;
  if (attempt < kYields) {
    sched_yield();
    return;
  }
  const long span = std::min<long>(kMaxMicros, 8L << std::min(attempt - kYields, 7u));
  // Two processes that collided must not sleep in step; the clock and the pid part them.
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  const long micros = 1 + static_cast<long>((static_cast<unsigned long>(now) ^
                                             (static_cast<unsigned long>(getpid()) * 2654435761u)) %
                                            static_cast<unsigned long>(span));
  timespec pause{0, micros * 1000};
  nanosleep(&pause, nullptr);
}

}  // namespace platform::dos
