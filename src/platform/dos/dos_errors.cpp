/*
 * Turns a host errno into the DOS code a program sees; the caller's use decides where one errno
 * has several answers.
 */
#include "platform/dos/dos_errors.h"

#include <cerrno>

namespace platform::dos {

std::uint16_t DosCode(int err, ErrnoUse use) {
  switch (err) {
    case 0: return 0;
    // Erase of a vanished file gives 2, while MkDir under a missing directory gives 3.
    case ENOENT: return use == ErrnoUse::kPathPart ? 3 : 2;
    case ENAMETOOLONG:
    case ELOOP: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case EXDEV: return 17;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      // A full disk is 101 to WriteHandle, but 5 to a MkDir that finds no room.
      if (use == ErrnoUse::kWrite) return 101;
      return 5;
    case EIO:
      if (use == ErrnoUse::kWrite) return 101;
      if (use == ErrnoUse::kRead) return 100;
      return 5;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENOTDIR:
    case EEXIST:
    case EBUSY:
    case ENOTEMPTY:
    case ETXTBSY: return 5;
    default:
      // Anything the table does not know is still a refusal, never a success.
      if (use == ErrnoUse::kWrite) return 101;
      if (use == ErrnoUse::kRead) return 100;
      return 5;
  }
}

}  // namespace platform::dos
