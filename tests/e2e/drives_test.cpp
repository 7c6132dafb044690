// The real programs under a drive mapping, as a sysop whose game runs in a DOS emulator
// sets it up.

#include <gtest/gtest.h>

#include <string>

#include "harness/run_process.h"
#include "harness/scratch_dir.h"

namespace {

using testing_support::BuiltProgram;
using testing_support::RunProcess;
using testing_support::ScratchDir;

// `program args...` with DUSK_DRIVES set to `drives`, from `cwd`; stderr joins stdout.
testing_support::ProcessResult RunMapped(const std::string& drives, const std::string& cwd,
                                         std::vector<std::string> argv,
                                         const std::string& keys = "") {
  std::vector<std::string> sh = {"/bin/sh", "-c", "DUSK_DRIVES=\"$0\" exec \"$@\" 2>&1", drives};
  sh.insert(sh.end(), argv.begin(), argv.end());
  return RunProcess(sh, keys, cwd);
}

TEST(Drives, TheGameSimulatorWritesWhereTheEmulatorsDriveIs) {
  ScratchDir dir;
  dir.MakeDir("d/GAMES/ORBITS");
  const std::string drives = "C=/;D=" + dir / "d";
  auto r =
      RunMapped(drives, dir.path(), {BuiltProgram("orbits-sim"), "make", "D:\\GAMES\\ORBITS", "2"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(dir.Read("d/GAMES/ORBITS/ORBITS.DAT").size(), 2u * 2269);
  // Relative to the current directory, on the drive that holds it.
  r = RunMapped(drives, dir / "d/GAMES", {BuiltProgram("orbits-sim"), "make", "orbits", "3"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(dir.Read("d/GAMES/ORBITS/ORBITS.DAT").size(), 3u * 2269);
}

TEST(Drives, TheInstallerRunsUnderAMapping) {
  ScratchDir dir;
  auto r = RunMapped("C=/;D=" + dir.path(), dir.path(), {BuiltProgram("duskcfg")}, "q");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("Buh-bye."), std::string::npos) << r.out;
}

// What cannot work is said in the shell, before the screen is taken, with a non-zero exit.
TEST(Drives, AStartThatCannotWorkIsSaidAndRefused) {
  ScratchDir dir;
  dir.MakeDir("d");
  const struct {
    std::string drives;
    std::string says;
  } cases[] = {
      {"C=/srv/none/such", "duskcfg: DUSK_DRIVES: bad entry \"C=/srv/none/such\""},
      {"C:/", "duskcfg: DUSK_DRIVES: bad entry \"C:/\""},
      {"D=" + dir / "d", "duskcfg: the working directory " + dir.path() + " is on none"},
      {"D=" + dir.path(), "duskcfg: this program's own file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drives);
    auto r = RunMapped(c.drives, dir.path(), {BuiltProgram("duskcfg")}, "q");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out.rfind(c.says, 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("Buh-bye"), std::string::npos) << "the screen was taken";
  }
}

}  // namespace
