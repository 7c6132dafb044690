// The real installer, keys piped in, on a game directory made by the game simulator: an
// install and an uninstall as a sysop does them, the final screens and the files checked.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/ascii.h"
#include "dos/dos_names.h"
#include "harness/run_process.h"
#include "harness/scratch_dir.h"

namespace {

using testing_support::BuiltProgram;
using testing_support::ProcessResult;
using testing_support::RunProcess;
using testing_support::ScratchDir;

constexpr char kModule[] = "`%D`7u`9s`!k's Satell`9i`7t`%e";

using platform::ascii::Upper;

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

// Installers started at the same moment from one module directory: each that put its line
// in ends normally, the memo is always one of theirs whole, and no temporary file is left.
// (A run may still find the memo held by another's replace at its start: it then never
// reaches the list, which is not what is looked at here.)
TEST(InstallRun, SeveralInstallersAtOnce) {
  Site site;
  const std::string game = Upper(site.Dos("GAMES/ORBITS")) + "\\";
  const std::string home = site.dir / "DOORS/DUSK";
  const std::string line = std::string(kModule) + "|" + site.Dos("DOORS/DUSK") + "\\DUSK.EXE *\r\n";
  const std::string script = "cd '" + site.dir.path() +
                             "/GAMES' && for p in 1 2 3 4; do "
                             "(printf 'i\\rd'$p'\\r\\r\\rq' | '" +
                             home +
                             "/duskcfg' >/dev/null; echo \"$p $?\") & "
                             "done; wait";
  int installed = 0;
  for (int round = 0; round < 6; ++round) {
    site.dir.Write("DOORS/DUSK/DUSKIGM.DAT", game + "\r\n5\r\n");
    for (int p = 1; p <= 4; ++p)
      std::filesystem::remove(site.dir / ("GAMES/ORBITS/MAIL/IGM" + std::to_string(p) + ".DAT"));
    const ProcessResult r = RunProcess({"/bin/sh", "-c", script}, "");
    for (int p = 1; p <= 4; ++p) {
      const std::string list = "GAMES/ORBITS/MAIL/IGM" + std::to_string(p) + ".DAT";
      if (!site.dir.Exists(list)) continue;
      ++installed;
      EXPECT_EQ(site.dir.Read(list), line);
      EXPECT_NE(r.out.find(std::to_string(p) + " 0\n"), std::string::npos)
          << "round " << round << ", planet " << p << ":\n"
          << r.out;
    }
    const std::string memo = site.dir.Read("DOORS/DUSK/DUSKIGM.DAT");
    EXPECT_TRUE(memo.size() == game.size() + 5 && memo.starts_with(game + "\r\n") &&
                memo.ends_with("\r\n") && memo[game.size() + 2] >= '1' &&
                memo[game.size() + 2] <= '5')
        << memo;
    for (const auto& entry : std::filesystem::directory_iterator(home))
      EXPECT_NE(entry.path().extension(), ".$$$") << entry.path();
  }
  EXPECT_GE(installed, 6) << "runs got through";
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
