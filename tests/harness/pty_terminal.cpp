/*
 * Plays the terminal's side of a pseudo-terminal, with a thread that collects what the program
 * writes. The thread and Sent share the collected bytes under one mutex, while Type writes to the
 * master directly. The thread starts last in the constructor, when both ends are open, and the
 * destructor joins it before closing the descriptors it polls.
 */
#include "harness/pty_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

extern char** environ;

namespace testing_support {

PtyTerminal::PtyTerminal() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return;
  }
  slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return;
  }
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  ioctl(master_, TIOCSWINSZ, &ws);
  reader_ = std::thread([this] {
    char buf[4096];
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      // The wait is done without the lock and lasts at most 5 ms, so Sent gets its turn and stop_
      // is noticed soon.
      if (poll(&p, 1, 5) <= 0) continue;
      // Read and kept under the lock, so Sent() never misses bytes taken from the terminal.
      std::lock_guard lock(mu_);
      ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) got_.append(buf, static_cast<std::size_t>(n));
    }
  });
}

PtyTerminal::~PtyTerminal() {
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

std::string PtyTerminal::Sent() {
  for (;;) {
    {
      std::lock_guard lock(mu_);
      pollfd p{master_, POLLIN, 0};
      // An empty queue seen under the lock means that every byte read so far is already in got_.
      // Otherwise the lock is let go for a moment so that the reader can take the rest.
      if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return std::exchange(got_, {});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void PtyTerminal::Type(std::string_view keys) {
  ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

pid_t PtyTerminal::Spawn(const std::vector<std::string>& argv, const std::string& workdir,
                         const std::vector<std::string>& unset) {
  // Everything the child needs is made before the fork: with the reader running, the child
  // may only make calls that take no locks.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The inherited TERM is dropped in the loop below, so the child's environment holds this one
  // alone.
  std::vector<std::string> env_strings = {"TERM=xterm-256color"};
  for (char** e = environ; *e; ++e) {
    std::string_view var(*e);
    std::string_view name = var.substr(0, var.find('='));
    bool drop = name == "TERM";
    for (const auto& u : unset) drop = drop || name == u;
    if (!drop) env_strings.emplace_back(var);
  }
  // The pointers are taken once env_strings is complete, because its growth would move the
  // strings.
  std::vector<char*> env;
  env.reserve(env_strings.size() + 1);
  for (auto& e : env_strings) env.push_back(e.data());
  env.push_back(nullptr);
  const std::string name = ptsname(master_);

  pid_t pid = fork();
  if (pid != 0) return pid;
  setsid();
  int fd = open(name.c_str(), O_RDWR);
  // Exit code 126 means that the terminal or the working directory could not be set up, 127 that
  // the program could not be executed.
  if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0) _exit(126);
  dup2(fd, 0);
  dup2(fd, 1);
  dup2(fd, 2);
  if (fd > 2) close(fd);
  if (chdir(workdir.c_str()) != 0) _exit(126);
  execve(args[0], args.data(), env.data());
  _exit(127);
}

int PtyTerminal::Wait(pid_t pid, int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this wait is short, and it reaps the child.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testing_support
