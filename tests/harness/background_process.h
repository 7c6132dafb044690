#pragma once
// A program started in the background whose first line of output says whether it is ready
// ("holding") or why not, and that a test can kill outright.

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

class BackgroundProcess {
 public:
  // env: "NAME=value" on top of ours.
  explicit BackgroundProcess(const std::vector<std::string>& argv,
                             const std::vector<std::string>& env = {});
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // What it printed until its first line end, its end, or 10 s.
  std::string FirstLine();
  // SIGKILL, and wait for it.
  void Kill();
  // Its exit code once it ends on its own; -1 when a signal ended it.
  int Wait();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string said_;
};

}  // namespace testing_support
