// The DOS handle calls: open, create, read, write, position and close, with DOS sharing
// claimed on every open of a file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/share_locks.h"

namespace platform {

namespace {

// DOS numbers its own handles above the five it gives every program.
constexpr std::uint16_t kFirstHandle = 5;
constexpr std::uint16_t kLastHandle = 254;

constexpr std::uint8_t kCompatReadWrite = 0x02;

void CloseBoth(int fd, int lock_fd) {
  if (lock_fd >= 0) close(lock_fd);
  close(fd);
}

// A directory, a pipe or a socket is no file a DOS program can open; a character device
// (/dev/null, a terminal) is, as DOS opens NUL and CON.
std::uint16_t CheckKind(int fd, bool& regular) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return dos::DosCode(errno, dos::ErrnoUse::kName);
  regular = S_ISREG(st.st_mode);
  if (!regular && !S_ISCHR(st.st_mode)) return 5;
  // Opened without blocking so a FIFO cannot hang us; the file itself is used blocking.
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return 0;
}

int Reopen(int fd, int flags) {
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  return open(self.c_str(), flags | O_CLOEXEC | O_NOCTTY);
}

}  // namespace

int Dos::HostFd(std::uint16_t handle) const {
  auto it = handles_.find(handle);
  if (it != handles_.end()) return it->second.fd;
  if (handle <= 2) return handle;  // standard input, output and error stay the host's own
  return -1;
}

DosReply Dos::AddHandle(int fd, int lock_fd) {
  for (std::uint16_t h = kFirstHandle; h <= kLastHandle; ++h) {
    if (handles_.count(h) == 0) {
      handles_[h] = HostFile{fd, lock_fd};
      return {0, h};
    }
  }
  CloseBoth(fd, lock_fd);
  return {4, 0};
}

DosReply Dos::OpenHandle(std::string_view name, std::uint8_t mode) {
  const int access = mode & 0x07;
  const int sharing = (mode >> 4) & 0x07;
  if (access > 2 || sharing > 4) return {12, 0};
  dos::HostName h = Resolve(name);
  if (h.error != 0) return {h.error, 0};
  if (!h.exists) return {2, 0};

  const int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
  int fd = open(h.CallPath().c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {dos::DosCode(errno, dos::ErrnoUse::kName), 0};
  bool regular = false;
  if (std::uint16_t code = CheckKind(fd, regular); code != 0) {
    close(fd);
    return {code, 0};
  }
  int lock_fd = -1;
  if (regular) {
    // The claim's locks need a description open for reading; a write-only open keeps a
    // second one of the very same file (reopened through the first, so a rename in between
    // cannot swap it).
    if (access == 1) {
      lock_fd = Reopen(fd, O_RDONLY);
      if (lock_fd < 0) {
        std::uint16_t code = dos::DosCode(errno, dos::ErrnoUse::kName);
        close(fd);
        return {code, 0};
      }
    }
    if (std::uint16_t code = dos::ClaimShare(lock_fd >= 0 ? lock_fd : fd, mode); code != 0) {
      CloseBoth(fd, lock_fd);
      return {code, 0};
    }
  }
  return AddHandle(fd, lock_fd);
}

DosReply Dos::CreateHandle(std::string_view name, std::uint8_t attributes) {
  dos::HostName h = Resolve(name);
  if (h.error != 0) return {h.error, 0};
  const std::string path = h.CallPath();
  const int flags = O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  bool created = false;
  int fd = -1;
  if (!h.exists) {
    // The read-only attribute makes the new file read-only; this handle may still write it.
    mode_t perms = (attributes & 0x01) ? 0444 : 0666;
    fd = open(path.c_str(), flags | O_CREAT | O_EXCL, perms);
    created = fd >= 0;
    if (fd < 0 && errno != EEXIST) {
      return {dos::DosCode(errno, dos::ErrnoUse::kPathPart), 0};
    }
  }
  if (fd < 0) fd = open(path.c_str(), flags);
  if (fd < 0) return {dos::DosCode(errno, dos::ErrnoUse::kName), 0};
  bool regular = false;
  if (std::uint16_t code = CheckKind(fd, regular); code != 0) {
    close(fd);
    return {code, 0};
  }
  if (regular) {
    // Sharing first, emptying after: a refused create leaves another program's file whole.
    if (std::uint16_t code = dos::ClaimShare(fd, kCompatReadWrite); code != 0) {
      close(fd);
      if (created) unlink(path.c_str());
      return {code, 0};
    }
    if (!created && ftruncate(fd, 0) != 0) {
      std::uint16_t code = dos::DosCode(errno, dos::ErrnoUse::kWrite);
      close(fd);
      return {code, 0};
    }
  }
  return AddHandle(fd, -1);
}

DosReply Dos::ReadHandle(std::uint16_t handle, char* buffer, std::uint16_t count) {
  int fd = HostFd(handle);
  if (fd < 0) return {6, 0};
  for (;;) {
    ssize_t n = read(fd, buffer, count);
    if (n >= 0) return {0, static_cast<std::uint32_t>(n)};
    if (errno == EBADF) return {5, 0};  // a handle of ours, without read access
    if (errno != EINTR) return {dos::DosCode(errno, dos::ErrnoUse::kRead), 0};
  }
}

DosReply Dos::WriteHandle(std::uint16_t handle, const char* buffer, std::uint16_t count) {
  int fd = HostFd(handle);
  if (fd < 0) return {6, 0};
  if (count == 0) {
    // As a write of bytes would, a handle without write access refuses to cut the file.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) return {5, 0};
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {0, 0};
    off_t here = lseek(fd, 0, SEEK_CUR);
    if (here < 0 || ftruncate(fd, here) != 0) {
      return {dos::DosCode(errno, dos::ErrnoUse::kWrite), 0};
    }
    return {0, 0};
  }
  std::uint32_t done = 0;
  while (done < count) {
    ssize_t n = write(fd, buffer + done, count - done);
    if (n > 0) {
      done += static_cast<std::uint32_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EBADF) {
      return {5, done};  // a handle of ours, without write access
    } else {
      // A full disk: the part that went out is counted, the rest is the error.
      return {n < 0 ? dos::DosCode(errno, dos::ErrnoUse::kWrite) : std::uint16_t{101}, done};
    }
  }
  return {0, done};
}

DosReply Dos::SeekHandle(std::uint16_t handle, std::int32_t offset, std::uint8_t origin) {
  int fd = HostFd(handle);
  if (fd < 0) return {6, 0};
  if (origin > 2) return {1, 0};
  const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  const off_t before = lseek(fd, 0, SEEK_CUR);
  off_t at = lseek(fd, offset, whence);
  if (at < 0) {
    // Devices have no position; DOS lets a program seek them all the same.
    if (errno == ESPIPE) return {0, 0};
    return {dos::DosCode(errno, dos::ErrnoUse::kName), 0};
  }
  // A DOS position has 32 bits; past 4 GiB it would wrap and read or cut a wrong place.
  // DOS has no code for a file it cannot address, so this is refused as access denied, and
  // the position stays where it was.
  if (at > off_t{UINT32_MAX}) {
    if (before >= 0) lseek(fd, before, SEEK_SET);
    return {5, 0};
  }
  return {0, static_cast<std::uint32_t>(at)};
}

std::uint16_t Dos::CloseHandle(std::uint16_t handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return handle <= 2 ? 0 : 6;
  HostFile file = it->second;
  handles_.erase(it);
  if (file.lock_fd >= 0) close(file.lock_fd);
  // Some file systems report a failed delayed write only here; that data is lost.
  if (close(file.fd) != 0 && (errno == EIO || errno == ENOSPC || errno == EDQUOT)) return 101;
  return 0;
}

}  // namespace platform
