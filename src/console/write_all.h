#pragma once
// The one loop that writes everything out: to a terminal that may stop reading, to a pipe,
// or from a signal handler (it is async-signal-safe).

#include <cstddef>
#include <string_view>

namespace platform {

enum class WriteResult { Done, GaveUp, Failed };

struct WriteWait {
  int wake_fd = -1;             // a byte here makes a waiting write look at give_up again
  int timeout_ms = -1;          // the whole write gives up after this long; -1 never
  bool (*give_up)() = nullptr;  // asked after every wait and interruption
};

// A non-blocking fd is waited on with poll; a blocking one is interrupted by signals, which
// (installed without SA_RESTART) bring give_up in.
WriteResult WriteAll(int fd, const char* data, std::size_t size, const WriteWait& wait = {});
inline WriteResult WriteAll(int fd, std::string_view bytes, const WriteWait& wait = {}) {
  return WriteAll(fd, bytes.data(), bytes.size(), wait);
}

}  // namespace platform
