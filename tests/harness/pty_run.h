#pragma once
// Runs a program on a pseudo-terminal of its own, as `ssh -t host program` does: it leads a
// new session whose controlling terminal is the pty (so Ctrl-C is the kernel's SIGINT, and
// its process group is orphaned: nobody could continue it after a stop). Or, with job
// control, as a shell runs a job: a small stand-in shell leads the session and runs the
// program in a foreground group of its own, which can be stopped and continued. What it
// writes is read into a terminal emulator; the test can also stop reading, as a stalled
// ssh does.

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/vterm_screen.h"

namespace testing_support {

class PtyRun {
 public:
  // argv[0] is a path; env entries ("TERM=vt220") are set on top of ours.
  PtyRun(const std::vector<std::string>& argv, const std::vector<std::string>& env, int cols = 80,
         int rows = 25, bool job_control = false);
  ~PtyRun();  // a program still running is killed
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  void Type(std::string_view bytes);
  void Resize(int cols, int rows);
  // Reads the program's output until ok() holds or ms have passed; false if it never held.
  bool ReadUntil(const std::function<bool()>& ok, int ms = 5000);
  void ReadFor(int ms) {
    ReadUntil([] { return false; }, ms);
  }
  bool Shows(std::string_view text) const;
  // How often text stands on the screen, over all rows.
  int TimesShown(std::string_view text) const;
  std::string ScreenText() const;
  // Waits at most ms for the program to end (reading meanwhile unless stalled).
  bool WaitExit(int ms = 5000);

  termios Modes() const;
  bool ModesAsBefore() const;
  int PendingInput() const;  // typed bytes nobody read
  int UnreadOutput() const;  // written bytes the terminal has not read

  pid_t pid = -1;      // ours to wait for: the program, or the stand-in shell
  pid_t program = -1;  // the program itself, for signals
  bool exited = false;
  int status = 0;
  bool stalled = false;  // stop reading the program's output
  std::string output;    // all it wrote that was read
  VtermScreen vt;

 private:
  void ReadSome(int timeout_ms);

  int rows_;
  int master_ = -1;
  int slave_ = -1;  // ours, for the terminal's modes and queues
  termios before_{};
};

}  // namespace testing_support
