/*
 * Forks a child with its stdout on a pipe, gathers what it prints in said_, and reaps it once,
 * through Kill or Wait, whichever comes first. A pid_ or out_ of -1 means nothing to reap or read.
 */
#include "harness/background_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "harness/run_process.h"

namespace testing_support {

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& env) {
  int out[2];
  if (argv.empty() || pipe(out) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args = ExecArgs(argv);
    execv(args[0], args.data());
    // Reached only when execv fails; _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  // With this end still open here, read would never see end of file after the child ends.
  close(out[1]);
  out_ = out[0];
}

BackgroundProcess::~BackgroundProcess() {
  Kill();
  if (out_ >= 0) close(out_);
}

std::string BackgroundProcess::FirstLine() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (out_ >= 0 && said_.find('\n') == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[64];
    ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) break;
    said_.append(buf, static_cast<std::size_t>(n));
  }
  return said_;
}

void BackgroundProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  // Once reaped, the number may go to another process, so it must not be signalled again.
  pid_ = -1;
}

int BackgroundProcess::Wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testing_support
