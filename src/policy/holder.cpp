/*
 * Compares the link target of each open descriptor it is offered with the wanted path, passing
 * over this process's own, and remembers the best match.
 */
#include "policy/holder.h"

#include <unistd.h>

#include <string_view>

#include "base/whole_file.h"
#include "dos/host_files.h"

namespace policy {

std::optional<Holder> FindHolder(const std::string& host_path) {
  const std::string self = std::to_string(getpid());
  std::optional<Holder> found;
  platform::dos::AnyDescriptor([&](const char* pid, int fds, const char* fd) {
    if (self == pid) return false;
    char target[4096];
    const ssize_t n = readlinkat(fds, fd, target, sizeof target - 1);
    // readlinkat adds no terminating null, so n gives the length.
    if (n <= 0 || std::string_view(target, static_cast<std::size_t>(n)) != host_path) return false;
    const bool writes = platform::dos::DescriptorWrites(pid, fd);
    // A writer replaces an earlier find, a further reader does not: reader 12, then writer 40,
    // gives 40.
    if (!found || writes) {
      std::string name = platform::ReadWholeFile(std::string("/proc/") + pid + "/comm", 64);
      if (!name.empty() && name.back() == '\n') name.pop_back();
      found = Holder{static_cast<pid_t>(std::stol(pid)), name};
    }
    return writes;
  });
  return found;
}

}  // namespace policy
