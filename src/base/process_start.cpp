#include "base/process_start.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace platform {

namespace {

bool IsClosed(int fd) {
  return fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

}  // namespace

void PrepareProcess() {
  // One call tells all three: poll marks a closed descriptor POLLNVAL, whatever it waits for.
  pollfd std_fds[] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  const int polled = poll(std_fds, 3, 0);
  for (const pollfd& p : std_fds) {
    if (polled == 0 || (polled > 0 && !(p.revents & POLLNVAL))) continue;
    if (polled < 0 && !IsClosed(p.fd)) continue;
    // The lowest free number is the one that is closed; anything else is put there.
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0 && null != p.fd) {
      dup2(null, p.fd);
      close(null);
    }
  }
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace platform
