// A wait for a file the game holds, shown beside the screen: in the terminal's title while it
// lasts (the title put back after), never in the screen's cells.

#include <gtest/gtest.h>

#include <string>

#include "harness/game_site.h"
#include "harness/other_process.h"
#include "harness/pty_run.h"

namespace {

using testing_support::GameSite;
using testing_support::HeldFile;
using testing_support::PtyRun;

constexpr char kOther[] = "`9Stellar `%Bank|C:\\BANK\\BANK.EXE *\r\n";

// An install on a terminal of type `term` while the game holds the list for `seconds`: what
// the installer wrote, up to the outcome.
std::string HeldInstallBytes(const std::string& term, double seconds) {
  GameSite site({"3"});
  site.dir.Write("GAME/MAIL/IGM2.DAT", kOther);
  site.WriteMemo(2);
  HeldFile held(site.Host("GAME/MAIL/IGM2.DAT"), "0x12", seconds);
  EXPECT_TRUE(held.Holding()) << held.Said();
  PtyRun r(
      {"/bin/sh", "-c", "cd \"$1\" && exec \"$0\"", site.Host("DUSK/duskcfg"), site.Host("GAME")},
      {"TERM=" + term});
  EXPECT_TRUE(r.ReadUntil([&] { return r.Shows("Yes master?"); })) << r.ScreenText();
  r.Type("i\r\r");
  EXPECT_TRUE(r.ReadUntil([&] { return r.Shows("WORLD INSTALLED."); }, 10000)) << r.ScreenText();
  EXPECT_FALSE(r.Shows("waiting")) << "the wait reached the screen";
  r.Type(" q");
  EXPECT_TRUE(r.WaitExit());
  return r.output;
}

TEST(VisibleWait, TheTitleSaysWhatIsWaitedForAndIsPutBack) {
  const std::string output = HeldInstallBytes("xterm-256color", 2.0);
  const std::size_t title = output.find("\x1b]2;duskcfg: waiting for MAIL/IGM2.DAT, held by ");
  ASSERT_NE(title, std::string::npos) << "no title while the list was held";
  const std::size_t end = output.find('\a', title);
  ASSERT_NE(end, std::string::npos);
  EXPECT_NE(output.substr(title, end - title).find("orbits-sim (pid "), std::string::npos)
      << output.substr(title, end - title);
  // Pushed before, popped after: the sysop's own title comes back.
  EXPECT_EQ(output.rfind("\x1b[22;2t", title), title - 7);
  EXPECT_NE(output.find("\x1b[23;2t", end), std::string::npos);
}

// A terminal that has no title (the Linux console reads the bytes as a palette change) gets
// none.
TEST(VisibleWait, NoTitleWhereTheTerminalHasNone) {
  EXPECT_EQ(HeldInstallBytes("linux", 1.0).find("\x1b]"), std::string::npos);
}

}  // namespace
