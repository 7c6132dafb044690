// The real binary on a pseudo-terminal of its own, as over `ssh -t host duskcfg`: every
// signal, a terminal that stops reading, a stop nobody can continue, typed-ahead text, Alt
// keys, and the terminal types sysops have.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "harness/pty_run.h"
#include "harness/run_process.h"
#include "harness/shell_helpers.h"

namespace {

using testing_support::BuiltProgram;
using testing_support::PtyRun;
using testing_support::WaitFor;
using testing_support::WholeFile;

constexpr const char* kPrompt = "Yes master? [I] :";
constexpr const char* kTitle = "Installer & Such";

std::vector<std::string> Duskcfg() {
  return {BuiltProgram("duskcfg")};
}

// Through a shell line, for what the shell sets up before the program starts.
std::vector<std::string> ViaShell(const std::string& before) {
  return {"/bin/sh", "-c", before + "; exec \"$0\"", BuiltProgram("duskcfg")};
}

bool DiedBy(const PtyRun& r, int sig) {
  return r.exited && WIFSIGNALED(r.status) && WTERMSIG(r.status) == sig;
}

// The state letter /proc gives a process: 'T' when it is stopped.
char ProcessState(pid_t pid) {
  const std::string stat = WholeFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

int ExitCode(const PtyRun& r) {
  return r.exited && WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1;
}

// Every signal that ends a program: the terminal is given back as found, the final screen
// stays on the normal screen once, and the parent sees the program die of that signal.
TEST(TerminalRun, EverySignalEndsByItselfWithTheTerminalGivenBack) {
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                  SIGPWR, SIGTRAP, SIGSYS, SIGSEGV, SIGABRT}) {
    SCOPED_TRACE(strsignal(sig));
    PtyRun r(Duskcfg(), {"TERM=xterm-256color"});
    ASSERT_TRUE(r.ReadUntil([&] { return r.Shows(kPrompt); })) << r.ScreenText();
    EXPECT_TRUE(r.vt.alt_screen);
    kill(r.pid, sig);
    ASSERT_TRUE(r.WaitExit());
    EXPECT_TRUE(DiedBy(r, sig)) << r.status;
    EXPECT_TRUE(r.ModesAsBefore());
    EXPECT_FALSE(r.vt.alt_screen);
    EXPECT_TRUE(r.vt.cursor_visible);
    EXPECT_EQ(r.TimesShown(kTitle), 1) << r.ScreenText();
  }
}

// A signal the caller had ignored (nohup, trap '') stays ignored.
TEST(TerminalRun, SignalsIgnoredAtStartStayIgnored) {
  for (auto [sig, name] : {std::pair{SIGHUP, "HUP"}, {SIGQUIT, "QUIT"}, {SIGTERM, "TERM"}}) {
    SCOPED_TRACE(name);
    PtyRun r(ViaShell(std::string("trap '' ") + name), {"TERM=xterm-256color"});
    ASSERT_TRUE(r.ReadUntil([&] { return r.Shows(kPrompt); })) << r.ScreenText();
    kill(r.pid, sig);
    r.ReadFor(150);
    EXPECT_FALSE(r.WaitExit(0));
    EXPECT_TRUE(r.vt.alt_screen) << "still running on its screen";
    r.Type("q");
    ASSERT_TRUE(r.WaitExit());
    EXPECT_EQ(ExitCode(r), 0);
    EXPECT_TRUE(r.ModesAsBefore());
  }
}

// ssh with a stalled connection: nothing written is read any more. The program must still
// end at once when told to.
TEST(TerminalRun, AStalledTerminalDoesNotHoldTheEnd) {
  PtyRun r(Duskcfg(), {"TERM=xterm-256color"});
  ASSERT_TRUE(r.ReadUntil([&] { return r.Shows(kPrompt); })) << r.ScreenText();
  r.stalled = true;
  // Every resize redraws the whole screen, until the terminal's buffer is full.
  for (int i = 0; i < 100 && r.UnreadOutput() < 8000; ++i) {
    r.Resize(80, 24 + i % 2);
    r.ReadFor(5);
  }
  r.ReadFor(100);
  ASSERT_GT(r.UnreadOutput(), 4000) << "the program's writes should be waiting";
  kill(r.pid, SIGTERM);
  EXPECT_TRUE(r.WaitExit(1000)) << "still waiting on the terminal";
  EXPECT_TRUE(DiedBy(r, SIGTERM));
  EXPECT_TRUE(r.ModesAsBefore());
}

// True when the bytes before `at` end outside any escape sequence.
bool BetweenSequences(const std::string& out, std::size_t at) {
  enum { kGround, kEsc, kCsi } state = kGround;
  for (std::size_t i = 0; i < at; ++i) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (b == 0x1b) {
      state = kEsc;
    } else if (state == kEsc) {
      state = b == '[' ? kCsi : kGround;
    } else if (state == kCsi && b >= 0x40 && b <= 0x7e) {
      state = kGround;
    }
  }
  return state == kGround;
}

// Stopped while a frame is still going out to a slow terminal: the terminal is given back
// after the whole frame, never in the middle of one of its sequences.
TEST(TerminalRun, AStopWaitsForTheFrameBeingWritten) {
  PtyRun r(Duskcfg(), {"TERM=xterm-256color"}, 80, 25, true);
  ASSERT_TRUE(r.ReadUntil([&] { return r.Shows(kPrompt); })) << r.ScreenText();
  const std::size_t before = r.output.size();
  r.stalled = true;
  for (int i = 0; i < 100 && r.UnreadOutput() < 8000; ++i) {
    r.Resize(80, 24 + i % 2);
    r.ReadFor(5);
  }
  kill(r.program, SIGTSTP);
  r.ReadFor(50);
  r.stalled = false;
  const std::string leave = "\x1b[2H\x1b[J\x1b[H\x1b[2K";
  ASSERT_TRUE(r.ReadUntil([&] { return r.output.find(leave, before) != std::string::npos; }));
  const std::size_t at = r.output.find(leave, before);
  // The give-back starts with its SGR reset, right where a frame ended.
  const std::size_t start = r.output.rfind("\x1b[0m", at);
  ASSERT_NE(start, std::string::npos);
  EXPECT_TRUE(BetweenSequences(r.output, start));
  kill(r.program, SIGCONT);
  ASSERT_TRUE(r.ReadUntil([&] { return r.vt.alt_screen && r.Shows(kPrompt); })) << r.ScreenText();
  r.Type("q");
  ASSERT_TRUE(r.ReadUntil([&] { return r.WaitExit(0); }));
  EXPECT_EQ(ExitCode(r), 0);
}

// Where no shell could continue it (an orphaned group), a stop is ignored: the program
// neither freezes nor flashes the shell's screen, and Ctrl-Z typed in a field is no
// character either.
TEST(TerminalRun, AStopNobodyCanContinueIsIgnored) {
  PtyRun r(Duskcfg(), {"TERM=xterm-256color"});
  ASSERT_TRUE(r.ReadUntil([&] { return r.Shows(kPrompt); })) << r.ScreenText();
  const std::size_t before = r.output.size();
  kill(r.pid, SIGTSTP);
  r.Type(
      "i\x08"
      "ab\x1a");
  r.Type("c");
  ASSERT_TRUE(r.ReadUntil([&] { return r.Shows("Directory : abc"); })) << r.ScreenText();
  EXPECT_EQ(r.output.find("\x1b[?1049l", before), std::string::npos) << "the screen was given back";
  EXPECT_TRUE(r.vt.alt_screen);
  r.Type("\x03");
  ASSERT_TRUE(r.WaitExit());
  EXPECT_EQ(ExitCode(r), 255);
  EXPECT_TRUE(r.ModesAsBefore());
}

// With job control, Ctrl-Z typed at the terminal stops the program as SIGTSTP does: the
// terminal given back in its own modes; continued, it takes the terminal again and redraws.
TEST(TerminalRun, CtrlZSuspendsUnderJobControl) {
  PtyRun r(Duskcfg(), {"TERM=xterm-256color"}, 80, 25, true);
  ASSERT_TRUE(r.ReadUntil([&] { return r.Shows(kPrompt); })) << r.ScreenText();
  r.Type("\x1a");
  ASSERT_TRUE(r.ReadUntil([&] { return !r.vt.alt_screen; })) << r.ScreenText();
  EXPECT_TRUE(WaitFor([&] { return ProcessState(r.program) == 'T'; }));
  EXPECT_TRUE(r.ModesAsBefore());
  kill(r.program, SIGCONT);
  ASSERT_TRUE(r.ReadUntil([&] { return r.vt.alt_screen && r.Shows(kPrompt); })) << r.ScreenText();
  r.Type("q");
  ASSERT_TRUE(r.WaitExit());
  EXPECT_EQ(ExitCode(r), 0);
}

TEST(TerminalRun, CtrlCIsCtrlBreak) {
  PtyRun r(Duskcfg(), {"TERM=xterm-256color"});
  ASSERT_TRUE(r.ReadUntil([&] { return r.Shows(kPrompt); })) << r.ScreenText();
  r.Type("\x03");
  ASSERT_TRUE(r.WaitExit());
  EXPECT_EQ(ExitCode(r), 255);
  EXPECT_TRUE(r.Shows("Yes master? [I] : ^C")) << r.ScreenText();
  EXPECT_TRUE(r.ModesAsBefore());
}

// Text pasted after the Q must not run as commands in the shell afterwards.
TEST(TerminalRun, TextTypedAheadNeverReachesTheShell) {
  PtyRun r(Duskcfg(), {"TERM=xterm-256color"});
  ASSERT_TRUE(r.ReadUntil([&] { return r.Shows(kPrompt); })) << r.ScreenText();
  kill(r.pid, SIGSTOP);  // so that the whole paste is waiting when it reads on
  std::string paste = "q";
  while (paste.size() < 3000) paste += "echo pwned; ";
  r.Type(paste + "\r");
  kill(r.pid, SIGCONT);
  ASSERT_TRUE(r.WaitExit());
  EXPECT_EQ(ExitCode(r), 0);
  EXPECT_EQ(r.PendingInput(), 0);
  EXPECT_TRUE(r.ModesAsBefore());
}

// Alt+letter comes as ESC and the letter in one write: the PC's Alt key, which the menu
// ignores, not Esc followed by Q (quit).
TEST(TerminalRun, AltKeysAtTheMenuAreIgnored) {
  PtyRun r(Duskcfg(), {"TERM=xterm-256color"});
  ASSERT_TRUE(r.ReadUntil([&] { return r.Shows(kPrompt); })) << r.ScreenText();
  r.Type("\x1bq");
  r.Type("\x1bQ");
  r.Type("\x1bi");
  r.ReadFor(150);
  EXPECT_FALSE(r.WaitExit(0)) << "Alt-Q quit";
  EXPECT_TRUE(r.Shows(kPrompt));
  r.Type("q");
  ASSERT_TRUE(r.WaitExit());
  EXPECT_EQ(ExitCode(r), 0);
}

// The terminal types sysops have: the final screen once, and only sequences the terminal
// has (no cursor shapes, bright colours or alternate screen where it has none).
TEST(TerminalRun, EachTerminalTypeGetsOnlyWhatItHas) {
  const struct {
    const char* term;
    bool shapes, bright, alternate;
  } cases[] = {
      {"xterm-256color", true, true, true},   {"tmux-256color", true, true, true},
      {"screen-256color", false, true, true}, {"screen", false, false, true},
      {"vt220", false, false, false},         {"linux", true, false, false},
      {"rxvt", false, false, true},           {"no-such-terminal", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    for (int rows : {25, 24}) {
      PtyRun r(Duskcfg(), {std::string("TERM=") + c.term}, 80, rows);
      ASSERT_TRUE(r.ReadUntil([&] { return r.Shows(kPrompt); })) << r.ScreenText();
      r.Type("q");
      ASSERT_TRUE(r.WaitExit());
      EXPECT_EQ(ExitCode(r), 0);
      EXPECT_EQ(r.TimesShown(kTitle), 1) << r.ScreenText();
      EXPECT_EQ(r.TimesShown("Buh-bye."), 1) << r.ScreenText();
      EXPECT_TRUE(r.ModesAsBefore());
      const std::string& out = r.output;
      EXPECT_EQ(out.find(" q") != std::string::npos || out.find("\x1b[?2c") != std::string::npos,
                c.shapes);
      bool bright = false;
      for (const char* code : {"[90", "[91", "[92", "[93", "[94", "[95", "[96", "[97", ";90", ";91",
                               ";92", ";93", ";94", ";95", ";96", ";97"})
        bright = bright || out.find(code) != std::string::npos;
      EXPECT_EQ(bright, c.bright);
      EXPECT_EQ(out.find("\x1b[?1049h") != std::string::npos ||
                    out.find("\x1b[?47h") != std::string::npos,
                c.alternate);
    }
  }
}

// A terminal that cannot place the cursor gets a clear word instead of a broken screen.
TEST(TerminalRun, ADumbTerminalIsToldSo) {
  PtyRun r(Duskcfg(), {"TERM=dumb"});
  ASSERT_TRUE(r.WaitExit());
  EXPECT_EQ(ExitCode(r), 1);
  EXPECT_NE(r.output.find("TERM=dumb"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("cannot place the cursor"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << r.output;
  EXPECT_TRUE(r.ModesAsBefore());
}

}  // namespace
