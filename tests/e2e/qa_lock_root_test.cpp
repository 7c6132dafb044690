// A dosemu2 lock root given as a symbolic link: dosemu2 locks through the link, our claims
// never use a link in the root's place, so the game's list would be written while a node
// holds it deny-all. The installer says so before it takes the screen instead.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos_names.h"
#include "support/background_process.h"
#include "support/run_process.h"
#include "support/scratch_dir.h"

namespace {

using testing_support::BackgroundProcess;
using testing_support::BuiltProgram;
using testing_support::ProcessResult;
using testing_support::RunProcess;
using testing_support::ScratchDir;

constexpr char kList[] = "`4Pirate `%Cove|C:\\DOORS\\COVE\\COVE.EXE *\r\n";

// The module's directory with the installer and its memo, a game of three planets with a
// list on planet 2, and a dosemu2 lock root reached directly and through a link.
struct Site {
  Site() {
    dir.MakeDir("DUSK");
    dir.MakeDir("GAME/MAIL");
    dir.MakeDir("locks");
    std::filesystem::copy_file(BuiltProgram("duskcfg"), dir / "DUSK/duskcfg");
    ProcessResult r = RunProcess({BuiltProgram("orbits-sim"), "make", dir / "GAME", "3"}, "");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    dir.Write("GAME/MAIL/IGM2.DAT", kList);
    dir.Write("DUSK/DUSKIGM.DAT", platform::dos::DosStyle(dir / "GAME") + "\\\r\n2\r\n");
    EXPECT_EQ(symlink((dir / "locks").c_str(), (dir / "link").c_str()), 0);
  }
  // I, Enter at the directory, Y (Enter) at the offer: an install on planet 2.
  ProcessResult Install(const std::string& root) {
    return RunProcess({"/usr/bin/env", "DUSK_SHARE=dosemu2=" + root, dir / "DUSK/duskcfg"}, "i\r\r",
                      dir / "DUSK");
  }
  ScratchDir dir;
};

TEST(QaLockRoot, ALinkInTheRootsPlaceStopsBeforeTheGamesFilesAreTouched) {
  Site site;
  // A dosemu2 node holds the list read/write, deny all, through the link.
  BackgroundProcess node({BuiltProgram("dosemu2-peer"), site.dir / "link", "open",
                          site.dir / "GAME/MAIL/IGM2.DAT", "0x12", "30"});
  ASSERT_EQ(node.FirstLine(), "holding\n");

  ProcessResult r = site.Install(site.dir / "link");
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_EQ(r.out, "");  // said on stderr, before the screen
  EXPECT_EQ(site.dir.Read("GAME/MAIL/IGM2.DAT"), kList);
  EXPECT_FALSE(site.dir.Exists("DUSK/DUSKIGM.$$$"));

  // Given as the directory itself, the node's hold is seen: the list is left alone.
  r = site.Install(site.dir / "locks");
  EXPECT_EQ(r.exit_code, 103) << r.out;
  EXPECT_EQ(site.dir.Read("GAME/MAIL/IGM2.DAT"), kList);
  node.Kill();

  // With the node gone, the same root lets the install through.
  r = site.Install(site.dir / "locks");
  EXPECT_EQ(r.exit_code, 255) << r.out;  // the input runs out at the pause
  EXPECT_NE(r.out.find("  WORLD INSTALLED.\n"), std::string::npos) << r.out;
}

}  // namespace
