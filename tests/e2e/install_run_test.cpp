// The real installer, keys piped in, on a game directory made by the game simulator: an
// install and an uninstall as a sysop does them, the final screens and the files checked.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/dos/dos_names.h"
#include "support/run_process.h"
#include "support/scratch_dir.h"

namespace {

using testing_support::BuiltProgram;
using testing_support::ProcessResult;
using testing_support::RunProcess;
using testing_support::ScratchDir;

constexpr char kModule[] = "`%D`7u`9s`!k's Satell`9i`7t`%e";

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The module's directory, with the installer in it, and a game of five planets.
struct Site {
  Site() {
    dir.MakeDir("DOORS/DUSK");
    dir.MakeDir("GAMES/ORBITS");
    std::filesystem::copy_file(BuiltProgram("duskcfg"), dir / "DOORS/DUSK/duskcfg");
    auto r = RunProcess({BuiltProgram("orbits-sim"), "make", dir / "GAMES/ORBITS", "5", "--name",
                         "3=`!Ice`9 Station"},
                        "");
    EXPECT_EQ(r.exit_code, 0) << r.out;
  }
  // Started from the game's directory, not its own: the memo is still found beside it.
  ProcessResult Run(const std::string& keys, const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv = {"/usr/bin/env"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(dir / "DOORS/DUSK/duskcfg");
    return RunProcess(argv, keys, dir / "GAMES");
  }
  std::string Dos(const std::string& relative) const {
    return platform::dos::DosStyle(dir / relative);
  }

  ScratchDir dir;
};

TEST(InstallRun, InstallThenUninstall) {
  Site site;
  const std::string game = site.Dos("GAMES/ORBITS");
  // The dialogue's end is shown as the input runs out at the pause.
  ProcessResult r = site.Run("i\x08" + game + "\rd3\ry");
  EXPECT_EQ(r.exit_code, 255) << r.out;
  EXPECT_NE(r.out.find("  Install to planet #3?  (Ice Station)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  WORLD INSTALLED.\n\n"
                       "  To try this IGM, play Orbits: VORN and go to planet #3.\n"
                       "  You should see a new option.\n\n"
                       "  [MORE]^C\n"),
            std::string::npos)
      << r.out;
  const std::string line = std::string(kModule) + "|" + site.Dos("DOORS/DUSK") + "\\DUSK.EXE *\r\n";
  EXPECT_EQ(site.dir.Read("GAMES/ORBITS/MAIL/IGM3.DAT"), line);
  EXPECT_EQ(site.dir.Read("DOORS/DUSK/DUSKIGM.DAT"), Upper(game) + "\\\r\n3\r\n");

  // The next run starts from the memo: Enter at the directory and at the planet.
  r = site.Run("u\r\r\rq");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("  Buh-bye.\n"), std::string::npos) << r.out;
  EXPECT_FALSE(site.dir.Exists("GAMES/ORBITS/MAIL/IGM3.DAT"));
  EXPECT_FALSE(site.dir.Exists("GAMES/ORBITS/MAIL/IGM3.BAK"));
  EXPECT_EQ(site.dir.Read("DOORS/DUSK/DUSKIGM.DAT"), Upper(game) + "\\\r\n3\r\n");
  EXPECT_FALSE(site.dir.Exists("GAMES/ERROR.LOG"));

  r = site.Run("u\r\r");
  EXPECT_NE(r.out.find("  ERROR: There are no IGM's installed on that planet.\n\n  [MORE]^C"),
            std::string::npos)
      << r.out;
}

// Under a DOS emulator the game sees its drives: the line and the memo name them so.
TEST(InstallRun, UnderADriveMapping) {
  Site site;
  const std::string drives = "DUSK_DRIVES=C=/;D=" + site.dir.path();
  ProcessResult r = site.Run(
      "i\x08"
      "d:\\games\\orbits\ry\rq",
      {drives});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(site.dir.Read("GAMES/ORBITS/MAIL/IGM2.DAT"),
            std::string(kModule) + "|D:\\DOORS\\DUSK\\DUSK.EXE *\r\n");
  EXPECT_EQ(site.dir.Read("DOORS/DUSK/DUSKIGM.DAT"), "D:\\GAMES\\ORBITS\\\r\n2\r\n");
}

// The planet file's end: the pass reports and logs in the current directory, code 0.
TEST(InstallRun, AnEmptyPlanetFile) {
  Site site;
  site.dir.Write("GAMES/ORBITS/ORBITS.DAT", "");
  ProcessResult r = site.Run("i\x08" + site.Dos("GAMES/ORBITS") + "\r");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("\n  ERROR 100 with file READING ORBITS.DAT Disk read error\n"),
            std::string::npos)
      << r.out;
  const std::string log = site.dir.Read("GAMES/ERROR.LOG");
  EXPECT_NE(log.find(" ON "), std::string::npos) << log;
  EXPECT_EQ(log.substr(log.find(" ON ") + 9),
            "    ERROR 100 with file READING ORBITS.DAT Disk read error\r\n");
}

}  // namespace
