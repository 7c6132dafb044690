/*
 * Gives tests a second process: a forked copy running a function, or the simulator holding a file.
 * InChild hands its result back as an exit status. HeldFile starts the simulator with its output
 * on a pipe, Holding reads that pipe for the report, and Release kills and reaps the child.
 */
#include "support/other_process.h"

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "support/run_process.h"

namespace testing_support {

namespace {
constexpr int kCannotDrop = 250;
}  // namespace

std::optional<int> InChild(const std::function<int()>& body, bool unprivileged) {
  const pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    constexpr uid_t kNobody = 65534;
    // Groups go first and the user last, since after setuid the process may no longer change its
    // groups.
    if (unprivileged && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      _exit(kCannotDrop);
    }
    // _exit skips the exit handlers and buffered output copied from the test runner.
    _exit(body() & 0xFF);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return std::nullopt;
  if (unprivileged && WEXITSTATUS(status) == kCannotDrop) return std::nullopt;
  return WEXITSTATUS(status);
}

HeldFile::HeldFile(const std::string& host_path, const std::string& mode, double seconds) {
  int out[2];
  if (pipe(out) != 0) return;
  const std::string sim = BuiltProgram("orbits-sim");
  const std::string secs = std::to_string(seconds);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl(sim.c_str(), sim.c_str(), "hold", host_path.c_str(), mode.c_str(), secs.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // With the parent's write end closed, a holder that exits gives end of file, and Holding stops
  // early.
  close(out[1]);
  out_ = out[0];
}

HeldFile::~HeldFile() {
  Release();
  if (out_ >= 0) close(out_);
}

bool HeldFile::Holding() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The text gathered in said_ persists, so a report split between reads is still found.
  while (out_ >= 0 && said_.find("holding\n") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[64];
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) break;
    said_.append(buf, static_cast<std::size_t>(n));
  }
  return said_.find("holding\n") != std::string::npos;
}

void HeldFile::Release() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  // Makes the destructor's second Release do nothing.
  pid_ = -1;
}

}  // namespace testing_support
