#pragma once
// A pseudo-terminal of 80 x 25 for a test to play the person at the terminal: everything the
// program sends is collected in the background (so its writes never wait for the test), keys
// are typed into it, and a program can be started on it as its controlling terminal.

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testing_support {

class PtyTerminal {
 public:
  PtyTerminal();  // fails the test (and leaves ok() false) when no pseudo-terminal opens
  ~PtyTerminal();
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  bool ok() const { return slave_ >= 0; }
  // The program's side, for a backend in this process.
  int slave() const { return slave_; }

  // What was sent since the last call. A write that has returned is always in it.
  std::string Sent();
  void Type(std::string_view keys);

  // Starts argv[0] in workdir in a new session on this terminal, with TERM=xterm-256color
  // and the given variables removed; the pid, or -1.
  pid_t Spawn(const std::vector<std::string>& argv, const std::string& workdir,
              const std::vector<std::string>& unset = {});
  // Waits up to `ms` for a spawned program to end: its exit code, or -1 (killed after the
  // wait, or ended by a signal).
  int Wait(pid_t pid, int ms);

 private:
  int master_ = -1;
  int slave_ = -1;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::string got_;
};

}  // namespace testing_support
