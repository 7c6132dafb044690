#include "dos/dos_errors.h"

#include <cerrno>

#include "dosbase/io_codes.h"

namespace platform::dos {

namespace {

using namespace io_codes;

// A failure DOS has no closer code for: access denied for a name, a disk error for a
// transfer, never a success.
std::uint16_t Refusal(ErrnoUse use) {
  switch (use) {
    case ErrnoUse::kRead: return kDiskReadError;
    case ErrnoUse::kWrite: return kDiskWriteError;
    default: return kAccessDenied;
  }
}

}  // namespace

std::uint16_t DosCode(int err, ErrnoUse use) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return use == ErrnoUse::kPathPart ? kPathNotFound : kFileNotFound;
    case ENAMETOOLONG:
    case ELOOP:
    case EILSEQ:  // a name the file system cannot store
      return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EBADF: return kInvalidHandle;
    case ENOMEM: return kInsufficientMemory;
    case EXDEV: return kNotSameDevice;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return use == ErrnoUse::kWrite ? kDiskWriteError : kAccessDenied;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENOTDIR:
    case EEXIST:
    case EBUSY:
    case ENOTEMPTY:
    case ETXTBSY: return kAccessDenied;
    // Refused for reasons DOS cannot name: a lock or a busy device (EAGAIN, ENOLCK,
    // EDEADLK), a file too large to address, a device that is not there, a stale network
    // file, an operation the file system lacks, a bad argument, a transfer that failed.
    case EAGAIN:
    case ENOLCK:
    case EDEADLK:
    case EOVERFLOW:
    case ENXIO:
    case ENODEV:
    case ESTALE:
    case EOPNOTSUPP:
    case EMLINK:
    case EINVAL:
    case EIO:
    case EINTR: return Refusal(use);
    default: return Refusal(use);
  }
}

}  // namespace platform::dos
