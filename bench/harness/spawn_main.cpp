// bench-spawn: starts one program and reports what it cost. Linked statically and kept tiny:
// a child's peak RSS counts the image it was forked from, so the measured program must be
// forked from something small, not from the benchmark itself.
//
//   bench-spawn [--session] -- PROGRAM ARGS...
//
// Writes "pid N\n" and then "status wall_ns user_us sys_us maxrss_kb\n" to fd 3.

#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

long long NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void Report(const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t n = write(3, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool session = false;
  int i = 1;
  if (i < argc && std::strcmp(argv[i], "--session") == 0) session = true, ++i;
  if (i < argc && std::strcmp(argv[i], "--") == 0) ++i;
  if (i >= argc) {
    std::fputs("usage: bench-spawn [--session] -- PROGRAM ARGS...\n", stderr);
    return 2;
  }

  long long start = NowNs();
  pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    close(3);
    if (session) {
      // The terminal on fd 0 becomes the program's own, as in a login session.
      setsid();
      ioctl(0, TIOCSCTTY, 0);
    }
    execv(argv[i], argv + i);
    _exit(127);
  }
  char line[160];
  std::snprintf(line, sizeof line, "pid %d\n", static_cast<int>(pid));
  Report(line);

  int status = 0;
  rusage ru{};
  while (wait4(pid, &status, 0, &ru) < 0) {
  }
  long long wall = NowNs() - start;
  auto us = [](const timeval& tv) {
    return static_cast<long long>(tv.tv_sec) * 1000000LL + tv.tv_usec;
  };
  std::snprintf(line, sizeof line, "%d %lld %lld %lld %ld\n", status, wall, us(ru.ru_utime),
                us(ru.ru_stime), ru.ru_maxrss);
  Report(line);
  return 0;
}
