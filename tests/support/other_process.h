#pragma once
// Other programs for tests that need them: a forked child without root's rights, and the
// game simulator holding a file open in a DOS sharing mode.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace testing_support {

// Runs body in a forked child that has given up root's rights for those of nobody (a
// non-root test runner keeps its own); body's result, 0 to 255, is the child's exit code.
// Empty when the child could not give up root or died.
std::optional<int> InChild(const std::function<int()>& body, bool unprivileged = true);

// `orbits-sim hold PATH MODE SECONDS` in the background, stopped at the end of its scope.
class HeldFile {
 public:
  HeldFile(const std::string& host_path, const std::string& mode, double seconds = 30);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // True once the holder has the file open (within 10 s); false when its open was refused.
  bool Holding();
  // Ends the holder and waits for it, so its claim is gone.
  void Release();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string said_;
};

}  // namespace testing_support
