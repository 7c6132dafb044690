// Preloaded into a program to stand for a file system without unnamed files (O_TMPFILE):
// such opens fail as they do there, with EOPNOTSUPP.

#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);

// The C library's own function `name`, unless the open asks for an unnamed file.
int Intercept(const char* name, const char* path, int flags, va_list ap) {
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(ap, mode_t) : 0;
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const auto real = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, name));
  return real(path, flags, mode);
}

int InterceptAt(const char* name, int dir, const char* path, int flags, va_list ap) {
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(ap, mode_t) : 0;
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const auto real = reinterpret_cast<OpenAtFn>(dlsym(RTLD_NEXT, name));
  return real(dir, path, flags, mode);
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const int fd = Intercept("open", path, flags, ap);
  va_end(ap);
  return fd;
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const int fd = Intercept("open64", path, flags, ap);
  va_end(ap);
  return fd;
}

extern "C" int openat(int dir, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const int fd = InterceptAt("openat", dir, path, flags, ap);
  va_end(ap);
  return fd;
}

extern "C" int openat64(int dir, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const int fd = InterceptAt("openat64", dir, path, flags, ap);
  va_end(ap);
  return fd;
}
