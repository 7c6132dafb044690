#include "platform/dos/share_locks.h"

#include <fcntl.h>
#include <sys/types.h>

#include <array>
#include <cerrno>
#include <cstddef>

#include "platform/dos/io_codes.h"

// Every open holds shared locks on the reserved bytes that describe it, and no other
// description may hold a byte that conflicts with it. Since every claim locks before it
// looks, of two racing claims that conflict at least one sees the other: both may refuse
// (the callers retry), never both succeed.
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
  kMarkers,
};

using MarkerSet = std::array<bool, kMarkers>;

struct Claim {
  MarkerSet hold{};   // bytes this description locks
  MarkerSet probe{};  // bytes no other description may hold
};

// Every sharing-mode open holds kRead or kWrite, so a compatibility open that probes them
// sees every sharing-mode open; one that probes kCompat sees every compatibility open.
bool Decode(std::uint8_t open_mode, Claim& claim) {
  const unsigned access = open_mode & 0x07u;
  const unsigned sharing = (open_mode >> 4) & 0x07u;
  if (access > 2 || sharing > 4) return false;
  if (sharing == 0) {
    claim.hold[kCompat] = true;
    claim.probe[kRead] = claim.probe[kWrite] = true;
    claim.probe[kDenyRead] = claim.probe[kDenyWrite] = true;
    return true;
  }
  const bool reads = access != 1;
  const bool writes = access != 0;
  const bool denies_read = sharing == 1 || sharing == 3;
  const bool denies_write = sharing == 1 || sharing == 2;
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

flock Range(short type, std::size_t first, std::size_t count) {
  flock lock{};  // l_pid must be 0 for description locks
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kReservedBase + static_cast<off_t>(first);
  lock.l_len = static_cast<off_t>(count);
  return lock;
}

// Calls fn(first, count) for each run of consecutive set markers, stopping at the first
// nonzero result, which it returns.
template <typename Fn>
std::uint16_t ForEachRun(const MarkerSet& set, Fn fn) {
  for (std::size_t i = 0; i < kMarkers;) {
    if (!set[i]) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < kMarkers && set[end]) ++end;
    if (std::uint16_t code = fn(i, end - i); code != 0) return code;
    i = end;
  }
  return 0;
}

std::uint16_t CodeFor(int error) {
  return error == EBADF ? kInvalidHandle : kAccessDenied;
}

std::uint16_t Hold(int fd, std::size_t first, std::size_t count) {
  flock lock = Range(F_RDLCK, first, count);
  return fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : CodeFor(errno);
}

// A write lock conflicts with any read lock of another description, never with our own.
std::uint16_t Probe(int fd, std::size_t first, std::size_t count) {
  flock lock = Range(F_WRLCK, first, count);
  if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return CodeFor(errno);
  return lock.l_type == F_UNLCK ? 0 : kAccessDenied;
}

void Release(int fd) {
  flock lock = Range(F_UNLCK, 0, kMarkers);
  fcntl(fd, F_OFD_SETLK, &lock);
}

}  // namespace

std::uint16_t ClaimShare(int readable_fd, std::uint8_t open_mode) {
  Claim claim;
  if (!Decode(open_mode, claim)) return kInvalidAccessCode;
  std::uint16_t code = ForEachRun(claim.hold, [&](std::size_t first, std::size_t count) {
    return Hold(readable_fd, first, count);
  });
  if (code == 0) {
    code = ForEachRun(claim.probe, [&](std::size_t first, std::size_t count) {
      return Probe(readable_fd, first, count);
    });
  }
  if (code != 0) Release(readable_fd);
  return code;
}

}  // namespace platform::dos
