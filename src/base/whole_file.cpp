/*
 * Gathers a file in 4096-byte reads until its end, an error or the limit.
 */
#include "base/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::string ReadWholeFile(const std::string& path, std::size_t limit) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {};
  std::string out;
  char buf[4096];
  while (out.size() < limit) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // An error midway keeps the bytes already read.
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  // Whole reads can overshoot: limit 5000 may gather 8192 bytes.
  if (out.size() > limit) out.resize(limit);
  return out;
}

}  // namespace platform
