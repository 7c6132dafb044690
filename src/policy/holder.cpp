#include "policy/holder.h"

#include <dirent.h>
#include <unistd.h>

#include <string_view>

#include "base/whole_file.h"
#include "dos/host_files.h"

namespace policy {

std::optional<Holder> FindHolder(const std::string& host_path) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return std::nullopt;
  const std::string self = std::to_string(getpid());
  std::optional<Holder> found;
  bool writes = false;
  while (dirent* e = readdir(proc)) {
    const std::string pid = e->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self)
      continue;
    const std::string fd_dir = "/proc/" + pid + "/fd";
    DIR* fds = opendir(fd_dir.c_str());
    if (fds == nullptr) continue;
    while (dirent* fd = readdir(fds)) {
      char target[4096];
      const std::string link = fd_dir + "/" + fd->d_name;
      const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      if (n <= 0 || std::string_view(target, static_cast<std::size_t>(n)) != host_path) continue;
      writes = platform::dos::DescriptorWrites(pid, fd->d_name);
      if (!found || writes) {
        std::string name = platform::ReadWholeFile("/proc/" + pid + "/comm", 64);
        if (!name.empty() && name.back() == '\n') name.pop_back();
        found = Holder{static_cast<pid_t>(std::stol(pid)), name};
      }
      if (writes) break;
    }
    closedir(fds);
    if (writes) break;
  }
  closedir(proc);
  return found;
}

}  // namespace policy
