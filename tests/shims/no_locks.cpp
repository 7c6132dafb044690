// Preloaded into a program to stand for a file system without locks (NFS without a lock
// daemon, some FUSE mounts): every open file description lock call fails with ENOLCK.

#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

using FcntlFn = int (*)(int, int, ...);

// The lock calls fail; everything else goes to the C library's own function `name`.
int Intercept(const char* name, int fd, int cmd, va_list ap) {
  void* arg = va_arg(ap, void*);
  if (cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW || cmd == F_OFD_GETLK) {
    errno = ENOLCK;
    return -1;
  }
  const auto real = reinterpret_cast<FcntlFn>(dlsym(RTLD_NEXT, name));
  return real(fd, cmd, arg);
}

}  // namespace

extern "C" int fcntl(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  const int rc = Intercept("fcntl", fd, cmd, ap);
  va_end(ap);
  return rc;
}

extern "C" int fcntl64(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  const int rc = Intercept("fcntl64", fd, cmd, ap);
  va_end(ap);
  return rc;
}
