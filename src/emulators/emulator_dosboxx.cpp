#include "emulators/emulator_dosboxx.h"

#include <fcntl.h>
#include <sys/types.h>

#include "dosbase/io_codes.h"

namespace platform::dos {

namespace {

static_assert(sizeof(off_t) >= 8, "the DOSBox-X byte lies at 4 GiB");

constexpr off_t kDosboxByte = off_t{1} << 32;

flock ByteRange(short type) {
  flock lock{};  // l_pid 0, as description locks need
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kDosboxByte;
  lock.l_len = 1;
  return lock;
}

// The lock another holder has on the byte: F_UNLCK when none, or when the file system
// cannot tell.
short ByteHolder(int fd) {
  flock probe = ByteRange(F_WRLCK);
  if (fcntl(fd, F_OFD_GETLK, &probe) != 0) return F_UNLCK;
  return probe.l_type;
}

// DOSBox-X's rules for a new open against the lock it finds on the byte.
bool DosboxRefuses(const OpenModeParts& m, short held) {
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
short DosboxLockFor(const OpenModeParts& m) {
  switch (m.sharing) {
    case kSharingDenyAll: return m.access == kAccessRead ? F_RDLCK : F_WRLCK;
    case kSharingDenyWrite: return m.reads() ? F_RDLCK : F_UNLCK;
    case kSharingDenyRead: return m.writes() ? F_WRLCK : F_UNLCK;
    default: return F_UNLCK;
  }
}

}  // namespace

void DropDosboxByte(int fd) {
  flock lock = ByteRange(F_UNLCK);
  fcntl(fd, F_OFD_SETLK, &lock);
}

std::uint16_t ClaimDosboxByte(int fd, const OpenModeParts& m, int& byte_fd, bool seen_free) {
  byte_fd = -1;
  const short type = DosboxLockFor(m);
  if (type == F_UNLCK && seen_free) return 0;
  if (type != F_UNLCK) {
    flock lock = ByteRange(type);
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) {
      byte_fd = fd;
      // Taken: only locks that fit ours can be there (read locks beside a read lock, none
      // beside a write lock), and where those refuse nothing there is nothing to look at.
      if (type == F_WRLCK || !DosboxRefuses(m, F_RDLCK)) return 0;
    }
  }
  if (DosboxRefuses(m, ByteHolder(fd))) {
    if (byte_fd >= 0) DropDosboxByte(byte_fd);
    byte_fd = -1;
    return io_codes::kAccessDenied;
  }
  return 0;
}

std::uint16_t TestDosboxByte(int fd, const OpenModeParts& m, bool seen_free) {
  // A byte of our own would be taken only for others to see; whether the open may be
  // made depends on theirs alone.
  if (seen_free) return 0;
  return DosboxRefuses(m, ByteHolder(fd)) ? io_codes::kAccessDenied : 0;
}

bool DosboxByteHeld(int fd) {
  return ByteHolder(fd) != F_UNLCK;
}

}  // namespace platform::dos
