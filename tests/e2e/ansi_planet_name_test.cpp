// Planet names from the game's ORBITS.DAT that hold escape sequences, in the real installer
// at a real (pseudo-)terminal: the sequences we interpret colour the install offer, and the
// ones meant for terminals (a title change, bracketed paste) reach the terminal only as
// glyphs. A terminal emulator reads everything the program sends.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "dos/dos_names.h"
#include "harness/pty_terminal.h"
#include "harness/run_process.h"
#include "harness/scratch_dir.h"
#include "harness/terminal_probe.h"
#include "harness/vterm_screen.h"

namespace {

namespace fs = std::filesystem;
using testing_support::BuiltProgram;
using testing_support::PtyTerminal;
using testing_support::RunProcess;
using testing_support::ScratchDir;
using testing_support::TerminalProbe;
using testing_support::VtermScreen;

// The installer in a directory of its own, as a sysop keeps it, and the game beside it with
// three planets whose names hold escape sequences.
void MakeGame(const ScratchDir& dir) {
  fs::create_directories(dir / "DUSK");
  fs::create_directories(dir / "GAME/MAIL");
  fs::copy_file(BuiltProgram("duskcfg"), dir / "DUSK/duskcfg");
  auto made = RunProcess(
      {BuiltProgram("orbits-sim"), "make", dir / "GAME", "3", "--name", "1=\x1b]0;Owned\x07Terra",
       "--name", "2=\x1b[?2004hMars", "--name", "3=\x1b[1;31mRed\x1b[0;5;44m Giant"},
      "");
  ASSERT_EQ(made.exit_code, 0) << made.out;
}

std::string TypedGameDir(const ScratchDir& dir) {
  // Backspace first empties the offered directory.
  std::string keys = "\x7f";
  keys.append(platform::dos::DosStyle(dir / "GAME")).append("\r");
  return keys;
}

class PlanetNamesAtATerminal : public ::testing::Test {
 protected:
  // Everything sent so far, read by the screen and the probe; the row (1-based) that now
  // shows `text`, or 0 after five seconds.
  int WaitForRow(const std::string& text) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      std::string bytes = term.Sent();
      sent += bytes;
      vt.Feed(bytes);
      probe.Feed(bytes);
      for (int row = 1; row <= 25; ++row)
        if (vt.RowText(row).find(text) != std::string::npos) return row;
      if (std::chrono::steady_clock::now() > until) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  ScratchDir dir;
  PtyTerminal term;
  VtermScreen vt{80, 25};
  TerminalProbe probe;
  std::string sent;
};

TEST_F(PlanetNamesAtATerminal, OfferShowsTheirColoursAndOnlyGlyphsOfTheRest) {
  ASSERT_TRUE(term.ok());
  ASSERT_NO_FATAL_FAILURE(MakeGame(dir));
  pid_t pid = term.Spawn({dir / "DUSK/duskcfg"}, dir / "DUSK", {"DUSK_DRIVES"});
  ASSERT_GT(pid, 0);
  ASSERT_GT(WaitForRow("Yes master?"), 0) << sent;
  term.Type("i");
  ASSERT_GT(WaitForRow("Directory :"), 0);
  term.Type(TypedGameDir(dir));

  // Planet 2 first, as the installer starts: the paste toggle is taken as a sequence of
  // ours and ends at the "s" of the name; what shows is the bracket the offer closes with.
  int row = WaitForRow("Install to planet #2?");
  ASSERT_GT(row, 0) << sent;
  EXPECT_EQ(vt.RowText(row), "  Install to planet #2?  ()");

  term.Type("d");
  ASSERT_GT(WaitForRow("Which planet"), 0);
  term.Type(
      "\x7f"
      "1\r");
  // The title change: its ESC shows as an arrow, the "]" after it is lost, the bell rings.
  row = WaitForRow("Install to planet #1?");
  ASSERT_GT(row, 0) << sent;
  EXPECT_EQ(vt.RowText(row), "  Install to planet #1?  (\u21900;OwnedTerra)");
  EXPECT_EQ(vt.At(27, row).fg, 14) << "the arrow in the name's light cyan";

  term.Type(
      "d\x7f"
      "3\r");  // the earlier planet prompt is still in view: type ahead
  row = WaitForRow("Install to planet #3?");
  ASSERT_GT(row, 0) << sent;
  EXPECT_EQ(vt.RowText(row), "  Install to planet #3?  (Red Giant)");
  auto red = vt.At(27, row);
  EXPECT_EQ(red.fg, 9) << "light red";
  EXPECT_EQ(red.bg, 0);
  EXPECT_FALSE(red.blink);
  auto giant = vt.At(31, row);
  EXPECT_EQ(giant.fg, 7);
  EXPECT_EQ(giant.bg, 4) << "blue";
  EXPECT_TRUE(giant.blink);
  auto close = vt.At(36, row);
  EXPECT_EQ(close.fg, 12) << "light blue, still on blue, no longer blinking";
  EXPECT_EQ(close.bg, 4);
  EXPECT_FALSE(close.blink);

  term.Type("n");
  ASSERT_GT(WaitForRow("Yes master?"), 0);
  term.Type("q");
  EXPECT_EQ(term.Wait(pid, 5000), 0);
  WaitForRow("Buh-bye.");

  EXPECT_EQ(probe.titles, 0) << "the window title was never changed";
  EXPECT_EQ(probe.strings, 0);
  EXPECT_FALSE(probe.PasteBracketed()) << "the shell gets its pastes as before";
  EXPECT_EQ(sent.find("\x1b]"), std::string::npos);
  EXPECT_EQ(sent.find("2004"), std::string::npos);
  EXPECT_EQ(vt.bells, 1) << "the bell in the name, at its one offer";
}

// Keys piped in, the final screen as text: the same names leave no control character in it.
// Each run's keys end at one planet's offer, which ends the run there as Ctrl-Break does.
TEST(PlanetNamesScripted, FinalScreenHoldsOnlyGlyphs) {
  ScratchDir dir;
  ASSERT_NO_FATAL_FAILURE(MakeGame(dir));
  const struct {
    const char* keys;  // after the directory
    const char* shown;
  } cases[] = {
      {"", "  Install to planet #2?  ()\n"},
      {"d\x7f"
       "1\r",
       "  Install to planet #1?  (\u21900;OwnedTerra)\n"},
      {"d\x7f"
       "3\r",
       "  Install to planet #3?  (Red Giant)\n"},
  };
  for (const auto& c : cases) {
    std::string keys = "i";
    keys.append(TypedGameDir(dir)).append(c.keys);
    auto r = RunProcess({dir / "DUSK/duskcfg"}, keys, dir / "DUSK");
    EXPECT_EQ(r.exit_code, 255) << r.out;
    EXPECT_NE(r.out.find(c.shown), std::string::npos) << c.shown << "\n" << r.out;
    for (unsigned char ch : r.out)
      ASSERT_TRUE(ch >= 0x20 || ch == '\n') << int(ch) << "\n" << r.out;
  }
}

// At tmux, a terminal that sysops run the installer in and that honours title changes: the
// pane keeps its title, while the same bytes printed raw in another pane do change it.
class PlanetNamesInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("tmux -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    socket_ = "dusk-ansi-" + std::to_string(getpid());
  }
  void TearDown() override {
    if (!socket_.empty()) Tmux("kill-server");
  }

  static std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }
  std::string Tmux(const std::string& args) {
    std::string cmd = "tmux -L " + socket_ + " -f /dev/null " + args + " 2>/dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[4096];
      for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
      pclose(p);
    }
    return out;
  }
  bool WaitFor(const std::string& target, const std::string& text, const char* what = "") {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      std::string got = *what ? Tmux("display-message -p -t " + target + " " + Quote(what))
                              : Tmux("capture-pane -p -t " + target);
      if (got.find(text) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::string Screen() { return Tmux("capture-pane -p -t t:dusk"); }

  std::string socket_;
};

TEST_F(PlanetNamesInTmux, PaneTitleStaysAndTheNameShowsAsGlyphs) {
  ScratchDir dir;
  ASSERT_NO_FATAL_FAILURE(MakeGame(dir));
  Tmux("start-server \\; set-option -g remain-on-exit on \\; new-session -d -s t -n dusk " +
       std::string("-x 80 -y 25 -c ") + Quote(dir / "DUSK") + " 'env -u DUSK_DRIVES ./duskcfg'");
  const std::string title = Tmux("display-message -p -t t:dusk '#{pane_title}'");
  ASSERT_TRUE(WaitFor("t:dusk", "Yes master?")) << Screen();
  Tmux("send-keys -t t:dusk i");
  ASSERT_TRUE(WaitFor("t:dusk", "Directory :")) << Screen();
  Tmux("send-keys -t t:dusk BSpace \\; send-keys -t t:dusk -l " +
       Quote(platform::dos::DosStyle(dir / "GAME")) + " \\; send-keys -t t:dusk Enter");
  ASSERT_TRUE(WaitFor("t:dusk", "Install to planet #2?")) << Screen();
  Tmux("send-keys -t t:dusk d BSpace 1 Enter");
  ASSERT_TRUE(WaitFor("t:dusk", "Install to planet #1?  (\u21900;OwnedTerra)")) << Screen();
  EXPECT_EQ(Tmux("display-message -p -t t:dusk '#{pane_title}'"), title);

  Tmux("new-window -d -t t: -n raw \"printf '\\033]2;Owned\\007'; sleep 10\"");
  EXPECT_TRUE(WaitFor("t:raw", "Owned", "#{pane_title}")) << "tmux took no title from raw bytes";

  Tmux("send-keys -t t:dusk n");
  ASSERT_TRUE(WaitFor("t:dusk", "Yes master?")) << Screen();
  Tmux("send-keys -t t:dusk q");
  EXPECT_TRUE(WaitFor("t:dusk", "Buh-bye.")) << Screen();
  EXPECT_EQ(Tmux("display-message -p -t t:dusk '#{pane_title}'"), title);
}

}  // namespace
