/*
 * Gives tests a second process: a fork of this one that runs a function, or the simulator holding
 * a file. InChild passes the function's result through the exit code, so only its low eight bits
 * arrive.
 */
#include "harness/other_process.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "harness/run_process.h"

namespace testing_support {

namespace {
// With unprivileged set, a body must not return this value, because it would be read as a failed
// drop.
constexpr int kCannotDrop = 250;
}  // namespace

std::optional<int> InChild(const std::function<int()>& body, bool unprivileged) {
  const pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    constexpr uid_t kNobody = 65534;
    // The user id goes last, since without root the groups could no longer be changed.
    if (unprivileged && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      _exit(kCannotDrop);
    }
    _exit(body() & 0xFF);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return std::nullopt;
  if (unprivileged && WEXITSTATUS(status) == kCannotDrop) return std::nullopt;
  return WEXITSTATUS(status);
}

HeldFile::HeldFile(const std::string& host_path, const std::string& mode, double seconds,
                   const std::vector<std::string>& env)
    : holder_({BuiltProgram("orbits-sim"), "hold", host_path, mode, std::to_string(seconds)}, env) {
}

std::vector<std::string> PreloadEnv(const std::string& library) {
  const char* asan = getenv("ASAN_OPTIONS");
  return {"LD_PRELOAD=" + library,
          "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":verify_asan_link_order=0"};
}

}  // namespace testing_support
