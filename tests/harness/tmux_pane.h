#pragma once
// A program at a real terminal: a tmux server of its own (private socket, no user config)
// with one pane of a given size running the program in a given directory. Keys are sent as
// tmux names them, the pane is read back (with its colours if asked), and the exit code is
// kept once the program ends.

#include <string>

namespace testing_support {

// tmux with `args` on a server of the private `socket`, without the user's config: what it
// printed.
std::string RunTmux(const std::string& socket, const std::string& args);

class TmuxPane {
 public:
  // Empty path when tmux is not installed: check Available().
  TmuxPane(const std::string& program, const std::string& workdir, int cols = 80, int rows = 25);
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  static bool Available();

  // tmux send-keys arguments: key names (Enter, BSpace, C-c) or words.
  void Keys(const std::string& names);
  // Text sent literally, as typed.
  void Type(const std::string& text);
  std::string Screen(bool colours = false);
  // Waits up to 5 seconds until the pane shows `text`.
  bool WaitFor(const std::string& text);
  // The program's exit code once it ends (up to 5 seconds), or -1.
  int ExitCode();

 private:
  std::string Tmux(const std::string& args);

  std::string socket_;
  std::string dir_;  // the pane's script and the exit code it leaves
};

}  // namespace testing_support
