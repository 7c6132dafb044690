// An install and an uninstall at a real terminal (tmux): the keys as a sysop types them, the
// dialogue in its colours, the files afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dos/dos_names.h"
#include "harness/run_process.h"
#include "harness/scratch_dir.h"
#include "harness/tmux_pane.h"

namespace {

using testing_support::BuiltProgram;
using testing_support::ScratchDir;
using testing_support::TmuxPane;

TEST(InstallTerminal, InstallAndUninstallInColour) {
  if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir;
  dir.MakeDir("DUSK");
  dir.MakeDir("GAME");
  std::filesystem::copy_file(BuiltProgram("duskcfg"), dir / "DUSK/duskcfg");
  auto made = testing_support::RunProcess(
      {BuiltProgram("orbits-sim"), "make", dir / "GAME", "4", "--name", "2=`!Ice`9 Station"}, "");
  ASSERT_EQ(made.exit_code, 0) << made.out;

  TmuxPane pane(dir / "DUSK/duskcfg", dir / "DUSK");
  ASSERT_TRUE(pane.WaitFor("Yes master? [I] :")) << pane.Screen();
  pane.Keys("i");
  ASSERT_TRUE(pane.WaitFor("Directory :")) << pane.Screen();
  pane.Keys("BSpace");
  pane.Type(platform::dos::DosStyle(dir / "GAME"));
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("Your choice.")) << pane.Screen();
  // The planet's own colour codes: "Ice" light cyan, " Station" light blue, on black. (The
  // blank between them looks the same in either colour, so it may be sent in either.)
  const std::string coloured = pane.Screen(true);
  EXPECT_TRUE(coloured.find("\x1b[96mIce\x1b[94m Station") != std::string::npos ||
              coloured.find("\x1b[96mIce \x1b[94mStation") != std::string::npos)
      << coloured;
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("WORLD INSTALLED.")) << pane.Screen();
  ASSERT_TRUE(pane.WaitFor("[MORE]"));
  pane.Keys("Space");
  ASSERT_TRUE(pane.WaitFor("Yes master? [I] :")) << pane.Screen();
  EXPECT_NE(dir.Read("GAME/MAIL/IGM2.DAT").find("DUSK.EXE *\r\n"), std::string::npos);

  pane.Keys("u");
  ASSERT_TRUE(pane.WaitFor("Directory :")) << pane.Screen();
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("my friend?")) << pane.Screen();
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("Found a copy and removed it")) << pane.Screen();
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("Yes master? [I] :"));
  pane.Keys("q");
  EXPECT_EQ(pane.ExitCode(), 0) << pane.Screen();
  EXPECT_FALSE(dir.Exists("GAME/MAIL/IGM2.DAT"));
  EXPECT_FALSE(dir.Exists("GAME/MAIL/IGM2.BAK"));
}

}  // namespace
