// dosboxx-peer: opens a host file exactly as DOSBox-X does for a DOS program on a local
// drive with its "share" option on (the default), and holds it. It stands in for a game node
// running under DOSBox-X in the tests. Written on its own, not from the installer's code.
//
//   dosboxx-peer open PATH MODE SECONDS
//
// MODE is the DOS open-mode byte. Prints "holding" and holds for SECONDS, or prints 5 (DOS
// access denied, what DOSBox-X answers for an existing file it will not open) and exits 1.
// Its locks are the process's own record locks, as DOSBox-X's are.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int Region(int fd, int cmd, struct flock* fl) {
  fl->l_whence = SEEK_SET;
  fl->l_pid = 0;
  fl->l_start = 0x100000000LL;
  fl->l_len = 1;
  return fcntl(fd, cmd, fl);
}

bool Share(int fd, int mode, int flags) {
  const int share_mode = (flags >> 4) & 7;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  if (Region(fd, F_GETLK, &fl) == -1) return true;
  if ((fl.l_type == F_RDLCK && mode != O_RDONLY) || (fl.l_type == F_WRLCK && mode != O_WRONLY)) {
    return false;
  }
  switch (share_mode) {
    case 0:
      if (fl.l_type == F_WRLCK) return false;
      return true;
    case 4: return true;
    case 2:
      if (fl.l_type == F_WRLCK) return false;
      if (mode == O_WRONLY) return true;
      fl.l_type = F_RDLCK;
      break;
    case 3:
      if (fl.l_type == F_RDLCK) return false;
      if (mode == O_RDONLY) return true;
      fl.l_type = F_WRLCK;
      break;
    case 1:
      if (fl.l_type == F_WRLCK || fl.l_type == F_RDLCK) return false;
      fl.l_type = mode == O_RDONLY ? F_RDLCK : F_WRLCK;
      break;
    default: return false;
  }
  Region(fd, F_SETLK, &fl);  // its result is not looked at
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || std::string(argv[1]) != "open") {
    std::fputs("usage: dosboxx-peer open PATH MODE SECONDS\n", stderr);
    return 2;
  }
  const int flags = static_cast<int>(std::strtol(argv[3], nullptr, 0));
  const int access = flags & 0x0F;
  const int unix_mode = (access == 0 || access == 4) ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
  int fd = open(argv[2], unix_mode);
  if (fd < 0 || !Share(fd, unix_mode & O_ACCMODE, flags)) {
    if (fd >= 0) close(fd);
    std::printf("5\n");
    return 1;
  }
  std::printf("holding\n");
  std::fflush(stdout);
  sleep(static_cast<unsigned>(std::atoi(argv[4])));
  close(fd);
  return 0;
}
