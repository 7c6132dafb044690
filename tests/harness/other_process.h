#pragma once
// Other programs for tests that need them: a forked child without root's rights, and the
// game simulator holding a file open in a DOS sharing mode.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "harness/background_process.h"

namespace testing_support {

// Runs body in a forked child that has given up root's rights for those of nobody (a
// non-root test runner keeps its own); body's result, 0 to 255, is the child's exit code.
// Empty when the child could not give up root or died.
std::optional<int> InChild(const std::function<int()>& body, bool unprivileged = true);

// `orbits-sim hold PATH MODE SECONDS` in the background, stopped at the end of its scope.
// env: "NAME=value" for the holder, on top of ours.
class HeldFile {
 public:
  HeldFile(const std::string& host_path, const std::string& mode, double seconds = 30,
           const std::vector<std::string>& env = {});

  // True once the holder has the file open (within 10 s); false when its open was refused.
  bool Holding() { return Said().find("holding\n") != std::string::npos; }
  // What it printed: "holding", or the DOS code of the refused open (within 10 s).
  std::string Said() { return holder_.FirstLine(); }
  // Ends the holder and waits for it, so its claim is gone.
  void Release() { holder_.Kill(); }
  // Its exit code once it ends on its own.
  int Wait() { return holder_.Wait(); }

 private:
  BackgroundProcess holder_;
};

// The environment that preloads `library` into a program (the sanitizers' runtime lets it
// come first).
std::vector<std::string> PreloadEnv(const std::string& library);

}  // namespace testing_support
