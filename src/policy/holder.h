#pragma once
// Who else has a host file open, as `fuser` finds it: for saying, while a held file is
// waited for and after a failure, which program holds it. Only the processes this user may
// look into are seen.

#include <sys/types.h>

#include <optional>
#include <string>

namespace policy {

struct Holder {
  pid_t pid = 0;
  std::string name;  // its command name (/proc/PID/comm); may be empty
};

// Another process that has `host_path` open, one that has it open for writing first (what
// holds an append); nothing when none is seen.
std::optional<Holder> FindHolder(const std::string& host_path);

}  // namespace policy
