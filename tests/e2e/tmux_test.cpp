// The real binary at a real terminal: tmux runs it in a pane of its own server, keys are sent
// as a person would type them, and the pane is read back with its colours.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "harness/shell_helpers.h"
#include "harness/tmux_pane.h"

namespace {

namespace fs = std::filesystem;
using testing_support::WaitFor;
using testing_support::WholeFile;

using testing_support::RunTmux;
using testing_support::ShellQuoted;

// stty -a lists each mode as a word, with a leading '-' when it is off.
bool ModeOn(const std::string& stty, const std::string& mode) {
  std::istringstream words(stty);
  for (std::string w; words >> w;)
    if (w == mode) return true;
  return false;
}

// One tmux server on a private socket with the installer in its only pane. The pane runs a
// small script that records the installer's pid, then the terminal's modes after it ended,
// and the installer's exit code.
class TmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("tmux -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    // Unique per fixture, so that a server killed by an earlier test is never in the way.
    socket_ = "dusk-test-" + std::to_string(getpid()) + "-" +
              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    dir_ = fs::temp_directory_path() / socket_;
    fs::create_directories(dir_);
    // Ctrl-C goes to the whole foreground group: the script outlives it, as a shell does.
    std::ofstream(dir_ / "run.sh") << "trap true INT\n"
                                      "stty -g > \"$1/stty-before\"\n"
                                      "sh -c 'echo $$ > \"$1/pid\"; exec \"$2\"' sh \"$1\" \"$2\"\n"
                                      "code=$?\n"
                                      "stty -g > \"$1/stty-after\"\n"
                                      "stty -a > \"$1/stty\"\n"
                                      "echo $code > \"$1/code.new\"\n"
                                      "mv \"$1/code.new\" \"$1/code\"\n";
  }

  void TearDown() override {
    if (started_) Tmux("kill-server");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string Tmux(const std::string& args) {
    return RunTmux(socket_ + "-" + std::to_string(runs_), args);
  }

  // Each run gets a server of its own: one that was just killed may still hold its socket.
  // term: the TERM tmux gives its panes.
  void Start(int cols, int rows, const std::string& term = "tmux-256color") {
    server_ = socket_ + "-" + std::to_string(++runs_);
    std::string bin = std::string(DUSK_BINARY_DIR) + "/duskcfg";
    std::string pane = "cd " + ShellQuoted(dir_.string()) + " && exec sh run.sh " +
                       ShellQuoted(dir_.string()) + " " + ShellQuoted(bin);
    Tmux("start-server \\; set-option -g remain-on-exit on \\; set-option -g default-terminal " +
         term + " \\; new-session -d -s t -x " + std::to_string(cols) + " -y " +
         std::to_string(rows) + " " + ShellQuoted(pane));
    started_ = true;
  }

  // An interactive shell with job control in the pane, and the installer started from it as
  // a person types it: it runs as a job of its own, which the shell can stop and continue.
  // record: what the script of Start records follows on the same line.
  void StartInShell(int cols, int rows, bool record = false) {
    server_ = socket_ + "-" + std::to_string(++runs_);
    std::string pane =
        "cd " + ShellQuoted(dir_.string()) + " && exec env PS1='$ ' bash --norc --noprofile -i";
    Tmux("start-server \\; set-option -g remain-on-exit on \\; new-session -d -s t -x " +
         std::to_string(cols) + " -y " + std::to_string(rows) + " " + ShellQuoted(pane));
    started_ = true;
    WaitFor([&] { return Shows("$"); });
    std::string bin = std::string(DUSK_BINARY_DIR) + "/duskcfg";
    ShellLine("ulimit -c 0; stty -g > stty-before; sh -c 'echo $$ > pid; exec \"$0\"' " +
              ShellQuoted(bin) +
              (record ? "; c=$?; stty -g > stty-after; stty -a > stty; echo $c > code.new; "
                        "mv code.new code"
                      : ""));
  }
  void ShellLine(const std::string& line) {
    Tmux("send-keys -t t -l " + ShellQuoted(line));
    Keys("Enter");
  }
  // fg, and what the script of Start records once the job has ended.
  void ContinueAndRecord() {
    ShellLine("fg; c=$?; stty -a > stty; echo $c > code.new; mv code.new code");
  }

  std::string Screen(bool colours = false) {
    return Tmux(std::string("capture-pane -p ") + (colours ? "-e " : "") + "-t t");
  }
  bool Shows(const std::string& text) { return Screen().find(text) != std::string::npos; }
  void Keys(const std::string& keys) { Tmux("send-keys -t t " + keys); }

  // The installer's exit code once it has ended, or -1. (The script's own file, because tmux
  // sometimes calls the pane dead long before it shows the status.)
  int WaitExit() {
    // The shell makes the file before it writes the code into it: wait for the whole line.
    std::string s;
    WaitFor([&] {
      s = WholeFile(dir_ / "code");
      return !s.empty() && s.back() == '\n';
    });
    return s.empty() ? -1 : std::stoi(s);
  }

  int InstallerPid() {
    WaitFor([&] { return fs::exists(dir_ / "pid"); });
    std::string s = WholeFile(dir_ / "pid");
    return s.empty() ? -1 : std::stoi(s);
  }

  std::string socket_;
  fs::path dir_;
  bool started_ = false;
  std::string server_;
  int runs_ = 0;
};

constexpr const char* kPrompt = "Yes master? [I] :";

TEST_F(TmuxTest, MenuShowsInColour) {
  Start(80, 25);
  ASSERT_TRUE(WaitFor([&] { return Shows(kPrompt); })) << Screen();
  std::string screen = Screen();
  EXPECT_NE(screen.find("Dusk's Satellite Installer & Such"), std::string::npos) << screen;
  std::string coloured = Screen(true);
  EXPECT_NE(coloured.find("\x1b["), std::string::npos) << "no colours seen";
  EXPECT_NE(coloured.find("44m"), std::string::npos) << "the title band is blue:\n" << coloured;
  // The cursor waits after the prompt.
  std::string pos = Tmux("display-message -p -t t '#{cursor_x} #{cursor_y}'");
  EXPECT_EQ(pos, "20 8\n");
  Keys("q");
  EXPECT_EQ(WaitExit(), 0);
}

// Every way out gives the terminal back in its normal modes and leaves the last screen
// readable in the shell.
TEST_F(TmuxTest, EveryWayOutRestoresTheTerminal) {
  const struct {
    const char* name;
    const char* keys;  // send-keys arguments, or nothing for a signal
    int signal;
    int code;
    const char* shows;
  } cases[] = {
      {"page down", "NPage", 0, 0, "Buh-bye."},
      {"ctrl-c", "C-c", 0, 255, "Yes master? [I] : ^C"},
      {"sigterm", nullptr, SIGTERM, 128 + SIGTERM, kPrompt},
      {"sighup", nullptr, SIGHUP, 128 + SIGHUP, kPrompt},
      {"sigint", nullptr, SIGINT, 255, "^C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start(80, 25);
    ASSERT_TRUE(WaitFor([&] { return Shows(kPrompt); })) << Screen();
    if (c.keys) {
      Keys(c.keys);
    } else {
      int pid = InstallerPid();
      ASSERT_GT(pid, 0);
      kill(pid, c.signal);
    }
    EXPECT_EQ(WaitExit(), c.code);
    std::string after = Screen();
    EXPECT_NE(after.find(c.shows), std::string::npos) << after;
    EXPECT_NE(after.find("Installer & Such"), std::string::npos) << after;
    EXPECT_EQ(WholeFile(dir_ / "stty-after"), WholeFile(dir_ / "stty-before")) << "stty -g differs";
    std::string modes = WholeFile(dir_ / "stty");
    for (const char* mode : {"icanon", "echo", "isig", "icrnl", "ixon", "opost"})
      EXPECT_TRUE(ModeOn(modes, mode)) << mode << " in\n" << modes;
    Tmux("kill-server");
    started_ = false;
    fs::remove(dir_ / "pid");
    fs::remove(dir_ / "stty");
    fs::remove(dir_ / "code");
  }
}

// Under both names tmux goes by, at 80 x 25 and 80 x 24: the menu in view, and after the
// end the final screen once, the shell's modes back.
TEST_F(TmuxTest, BothTermNamesOfTmuxAtBothSizes) {
  for (const char* term : {"tmux-256color", "screen-256color"}) {
    for (int rows : {25, 24}) {
      SCOPED_TRACE(std::string(term) + " " + std::to_string(rows));
      Start(80, rows, term);
      ASSERT_TRUE(WaitFor([&] { return Shows(kPrompt); })) << Screen();
      EXPECT_TRUE(Shows("Dusk's Satellite Installer & Such")) << Screen();
      Keys("q");
      EXPECT_EQ(WaitExit(), 0);
      ASSERT_TRUE(WaitFor([&] { return Shows("Buh-bye."); })) << Screen();
      std::string all = Tmux("capture-pane -p -S - -t t");
      EXPECT_EQ(all.find(kPrompt), all.rfind(kPrompt)) << "the final screen once:\n" << all;
      EXPECT_TRUE(ModeOn(WholeFile(dir_ / "stty"), "icanon"));
      Tmux("kill-server");
      started_ = false;
      for (const char* f : {"pid", "stty", "code"}) fs::remove(dir_ / f);
    }
  }
}

// From a shell with job control (the program a job of its own): each ending signal gives
// the terminal back, leaves the final screen once, and the shell sees death by it.
TEST_F(TmuxTest, EndingSignalsUnderAShellWithJobControl) {
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM}) {
    SCOPED_TRACE(strsignal(sig));
    StartInShell(80, 25, true);
    ASSERT_TRUE(WaitFor([&] { return Shows(kPrompt); })) << Screen();
    int pid = InstallerPid();
    ASSERT_GT(pid, 0);
    kill(pid, sig);
    EXPECT_EQ(WaitExit(), 128 + sig);
    EXPECT_EQ(Tmux("display-message -p -t t '#{alternate_on}'"), "0\n");
    std::string all = Tmux("capture-pane -p -S - -t t");
    EXPECT_EQ(all.find(kPrompt), all.rfind(kPrompt)) << "the final screen once:\n" << all;
    EXPECT_NE(all.find(kPrompt), std::string::npos) << all;
    EXPECT_EQ(WholeFile(dir_ / "stty-after"), WholeFile(dir_ / "stty-before")) << "stty -g differs";
    std::string modes = WholeFile(dir_ / "stty");
    for (const char* mode : {"icanon", "echo", "isig", "icrnl", "ixon"})
      EXPECT_TRUE(ModeOn(modes, mode)) << mode << " in\n" << modes;
    Tmux("kill-server");
    started_ = false;
    for (const char* f : {"pid", "stty", "code"}) fs::remove(dir_ / f);
  }
}

// Stopped from outside, the program gives the terminal back to the shell, which shows its
// prompt; continued with fg, it takes the terminal again.
TEST_F(TmuxTest, SuspendGivesTheTerminalBackUntilContinued) {
  StartInShell(80, 25);
  ASSERT_TRUE(WaitFor([&] { return Shows(kPrompt); })) << Screen();
  auto alternate = [&] { return Tmux("display-message -p -t t '#{alternate_on}'"); };
  EXPECT_EQ(alternate(), "1\n");
  int pid = InstallerPid();
  ASSERT_GT(pid, 0);
  kill(pid, SIGTSTP);
  EXPECT_TRUE(WaitFor([&] { return alternate() == "0\n" && Shows("Stopped"); })) << Screen();
  ContinueAndRecord();
  EXPECT_TRUE(WaitFor([&] { return alternate() == "1\n" && Shows(kPrompt); })) << Screen();
  Keys("q");
  EXPECT_EQ(WaitExit(), 0);
  EXPECT_TRUE(ModeOn(WholeFile(dir_ / "stty"), "icanon"));
}

// Ctrl-Z at a shell with job control: the shell says "Stopped" and has its own modes back
// while the job waits; fg redraws the whole screen; the end leaves the modes as before.
TEST_F(TmuxTest, CtrlZStopsTheJobAndFgRedrawsIt) {
  for (int rows : {25, 24}) {
    SCOPED_TRACE(rows);
    StartInShell(80, rows);
    ASSERT_TRUE(WaitFor([&] { return Shows(kPrompt); })) << Screen();
    auto alternate = [&] { return Tmux("display-message -p -t t '#{alternate_on}'"); };
    Keys("C-z");
    ASSERT_TRUE(WaitFor([&] { return alternate() == "0\n" && Shows("Stopped"); })) << Screen();
    ShellLine("stty -g > stty-stopped");
    ASSERT_TRUE(WaitFor([&] { return !WholeFile(dir_ / "stty-stopped").empty(); }));
    EXPECT_EQ(WholeFile(dir_ / "stty-stopped"), WholeFile(dir_ / "stty-before"));
    ShellLine("fg; c=$?; stty -g > stty-after; echo $c > code.new; mv code.new code");
    EXPECT_TRUE(WaitFor([&] {
      return alternate() == "1\n" && Shows(kPrompt) && Shows("Installer & Such") &&
             !Shows("Stopped");
    })) << Screen();
    Keys("q");
    EXPECT_EQ(WaitExit(), 0);
    EXPECT_EQ(WholeFile(dir_ / "stty-after"), WholeFile(dir_ / "stty-before"));
    Tmux("kill-server");
    started_ = false;
    for (const char* f : {"pid", "stty-stopped", "stty-after", "code"}) fs::remove(dir_ / f);
  }
}

// Stopped, then ended while stopped: after fg the final screen follows the shell's lines
// once, instead of being written over them.
TEST_F(TmuxTest, EndedWhileStoppedLeavesTheShellsLinesAlone) {
  StartInShell(80, 25);
  ASSERT_TRUE(WaitFor([&] { return Shows(kPrompt); })) << Screen();
  int pid = InstallerPid();
  ASSERT_GT(pid, 0);
  kill(pid, SIGTSTP);
  ASSERT_TRUE(WaitFor([&] { return Shows("Stopped"); })) << Screen();
  kill(pid, SIGTERM);
  ContinueAndRecord();
  EXPECT_EQ(WaitExit(), 128 + SIGTERM);
  ASSERT_TRUE(WaitFor([&] { return Shows(kPrompt); })) << Screen();
  std::string after = Tmux("capture-pane -p -S - -t t");
  EXPECT_NE(after.find("Stopped"), std::string::npos) << after;
  EXPECT_LT(after.find("Stopped"), after.find(kPrompt)) << after;
  EXPECT_EQ(after.find(kPrompt), after.rfind(kPrompt)) << "the final screen once:\n" << after;
  EXPECT_TRUE(ModeOn(WholeFile(dir_ / "stty"), "icanon"));
}

TEST_F(TmuxTest, SmallAndResizedTerminalsKeepThePromptInView) {
  Start(80, 24);
  ASSERT_TRUE(WaitFor([&] { return Shows(kPrompt); })) << Screen();

  // Too short for the prompt's row: the window moves down to it.
  Tmux("resize-window -t t -x 30 -y 8");
  ASSERT_TRUE(WaitFor([&] { return Shows("Yes master? [I]"); })) << Screen();
  std::string small = Screen();
  EXPECT_EQ(small.find("Installer & Such"), std::string::npos) << small;
  std::istringstream lines(small);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 30u) << line;

  Tmux("resize-window -t t -x 80 -y 25");
  ASSERT_TRUE(WaitFor([&] { return Shows("Dusk's Satellite Installer & Such"); })) << Screen();
  EXPECT_TRUE(Shows(kPrompt));
  Keys("q");
  EXPECT_EQ(WaitExit(), 0);
}

}  // namespace
