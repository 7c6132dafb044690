#include "console/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace platform {

namespace {

long long NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

WriteResult WriteAll(int fd, const char* data, std::size_t size, const WriteWait& wait) {
  const long long deadline = wait.timeout_ms < 0 ? -1 : NowMs() + wait.timeout_ms;
  while (size > 0) {
    if (wait.give_up != nullptr && wait.give_up()) return WriteResult::GaveUp;
    ssize_t n = write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return WriteResult::Failed;
    if (n == 0) return WriteResult::Failed;
    int timeout = -1;
    if (deadline >= 0) {
      long long left = deadline - NowMs();
      if (left <= 0) return WriteResult::GaveUp;
      timeout = static_cast<int>(left);
    }
    pollfd fds[2] = {{fd, POLLOUT, 0}, {wait.wake_fd, POLLIN, 0}};
    int r = poll(fds, wait.wake_fd >= 0 ? 2 : 1, timeout);
    if (r < 0 && errno != EINTR) return WriteResult::Failed;
    if (r > 0 && (fds[0].revents & (POLLERR | POLLNVAL))) return WriteResult::Failed;
    // A wake byte is left for its owner to drain; give_up is asked on the next round.
    if (r > 0 && wait.wake_fd >= 0 && (fds[1].revents & POLLIN) && !(fds[0].revents & POLLOUT)) {
      if (wait.give_up != nullptr && wait.give_up()) return WriteResult::GaveUp;
      // Nothing to give up for (a resize, say): drain it, or poll would return at once again.
      char drain[64];
      while (read(wait.wake_fd, drain, sizeof drain) > 0) {
      }
    }
  }
  return WriteResult::Done;
}

}  // namespace platform
