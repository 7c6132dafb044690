// The installer as a Linux command: its arguments, and the list of where it is installed.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "harness/game_site.h"
#include "harness/run_process.h"

namespace {

using testing_support::BuiltProgram;
using testing_support::GameSite;
using testing_support::ProcessResult;
using testing_support::RunProcess;

// Runs the built duskcfg with different arguments and checks how it exits and what it prints. The
// first two tests go through a helper that needs no game around the program; the --list tests
// build a site with a game, write or damage its files, and run the program there. A snapshot of
// the site's tree, taken before and after the listings, shows whether they touched the disk.
// Within a --list test the later steps work on files the earlier ones left, so their order
// matters.
ProcessResult Duskcfg(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {BuiltProgram("duskcfg")};
  argv.insert(argv.end(), args.begin(), args.end());
  // Keys that would quit at once, were the screen taken: it must not be.
  return RunProcess(argv, "q");
}

TEST(CommandLine, HelpAndVersionGoToStdoutAndEndAtOnce) {
  for (const char* help : {"--help", "-h"}) {
    const ProcessResult r = Duskcfg({help});
    EXPECT_EQ(r.exit_code, 0) << help;
    EXPECT_TRUE(r.out.starts_with("Usage: duskcfg")) << r.out;
    for (const char* topic : {"--list", "DUSK_DRIVES", "DUSK_SHARE", "DUSK_CHARSET", "NO_COLOR",
                              "printf", "Exit codes", "255"})
      EXPECT_NE(r.out.find(topic), std::string::npos) << topic;
    EXPECT_EQ(r.out.find("Buh-bye"), std::string::npos) << "the screen ran";
    EXPECT_EQ(r.err, "");
  }
  const ProcessResult v = Duskcfg({"--version"});
  EXPECT_EQ(v.exit_code, 0);
  // One line; what it names is the version test's (conventions_test.cpp).
  EXPECT_TRUE(v.out.starts_with("duskcfg ") && v.out.ends_with(")\n")) << v.out;
  EXPECT_EQ(std::count(v.out.begin(), v.out.end(), '\n'), 1) << v.out;
  EXPECT_EQ(v.err, "");
}

TEST(CommandLine, AnythingElseIsRefusedOnStderr) {
  const struct {
    std::vector<std::string> args;
    const char* named;
  } cases[] = {
      {{"--bogus"}, "--bogus"},    {{"-"}, "-"},
      {{"installs"}, "installs"},  {{"--help", "extra"}, "extra"},
      {{"--version", "-h"}, "-h"}, {{"--list", "/srv", "more"}, "more"},
      {{"--list", ""}, ""},        {{"--HELP"}, "--HELP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ProcessResult r = Duskcfg(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("duskcfg: unknown argument '") + c.named + "' (try --help)\n");
  }
}

// Every file under the site with its bytes and modification time.
std::map<std::string, std::string> Snapshot(const GameSite& site) {
  // Keyed by path, so that comparing two maps shows files added and removed as well as changed.
  // Directories go in with their time alone, which moves when an entry in them is made or deleted.
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(site.dir.path())) {
    struct stat st {};
    stat(e.path().c_str(), &st);
    std::string seen = std::to_string(st.st_mtim.tv_sec);
    seen += '.';
    // The nanoseconds tell apart a rewrite with the same bytes within the same second.
    seen += std::to_string(st.st_mtim.tv_nsec);
    if (e.is_regular_file()) {
      seen += ':';
      seen += site.dir.Read(std::filesystem::relative(e.path(), site.dir.path()));
    }
    files[e.path().string()] = seen;
  }
  return files;
}

// With each backtick and the character after it taken out, the part before the bar reads "Dusk's
// Satellite", as the listing's last line has it.
constexpr char kOurs[] = "`%D`7u`9s`!k's Satell`9i`7t`%e|C:\\DUSK\\DUSK.EXE *\r\n";

TEST(ListCommand, ShowsThePlanetsThatCarryTheModuleAndWritesNothing) {
  // Of planet 4's slots 3,0,7 the zero counts as free, which gives the 2 taken in the expected
  // text.
  GameSite site({"6", "--name", "2=`!Ice`9 Station", "--name", "4=Old `bEarth", "--deleted", "4",
                 "--slots", "4=3,0,7", "--name", "5=\x1b[1;31mRed\x1b[0m Sands"});
  site.WriteMemo(2);
  site.dir.Write("GAME/MAIL/IGM2.DAT", kOurs);
  // Three lines with ours in the middle: the listing must find it past another module, and counts
  // the trailing "x" as a line too.
  site.dir.Write("GAME/MAIL/IGM4.DAT",
                 std::string("`9Stellar `%Bank|C:\\BANK\\BANK.EXE *\r\n") + kOurs + "x\r\n");
  site.dir.Write("GAME/MAIL/IGM5.DAT", "`9Stellar `%Bank|C:\\BANK\\BANK.EXE *\r\n");
  site.dir.Write("GAME/MAIL/IGM6.DAT", "");
  const auto before = Snapshot(site);

  const std::string expected =
      "planet 2: Ice Station; 1 line in its list, 0 module slots taken by the game\n"
      "planet 4: Old Earth (deleted); 3 lines in its list, 2 module slots taken by the game\n"
      "2 planets of 6 carry Dusk's Satellite.\n";
  // The game is found through the memo, by a host path, and by a DOS path with a closing
  // backslash; the output must be the same for the three.
  for (const auto& args :
       {std::vector<std::string>{"--list"}, std::vector<std::string>{"--list", site.Host("GAME")},
        std::vector<std::string>{"--list", site.Dos("GAME") + "\\"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const ProcessResult r = site.Run(args, "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
  }
  // Compared before planet 5's list is rewritten below, since that write would itself change the
  // tree.
  EXPECT_EQ(Snapshot(site), before) << "something was written";

  // Names as plain text: the escape sequences of planet 5 never reach the terminal.
  site.dir.Write("GAME/MAIL/IGM5.DAT", kOurs);
  const ProcessResult r = site.Run({"--list"}, "");
  EXPECT_NE(r.out.find("planet 5: Red Sands; 1 line"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

// Past the 4 GiB that a DOS position reaches: the size in full, whole or not.
TEST(ListCommand, APlanetFilePastFourGiB) {
  GameSite site({"3"});
  site.dir.Write("GAME/MAIL/IGM2.DAT", kOurs);
  const std::string planets = site.Host("GAME/ORBITS.DAT");
  const std::uintmax_t whole = ((std::uintmax_t{1} << 32) / 2269 + 10) * 2269;
  std::error_code error;  // sparse: nothing is written
  std::filesystem::resize_file(planets, whole, error);
  if (error) GTEST_SKIP() << "this file system takes no file past 4 GiB: " << error.message();
  ProcessResult r = site.Run({"--list", site.Host("GAME")}, "");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("planet 2: ")) << r.out;
  EXPECT_TRUE(r.out.ends_with("\n1 planet of 1892899 carries Dusk's Satellite.\n")) << r.out;

  std::filesystem::resize_file(planets, std::uintmax_t{10} << 30);
  r = site.Run({"--list", site.Host("GAME")}, "");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find(planets + " is damaged: 10737418240 bytes, not a whole number"),
            std::string::npos)
      << r.err;
}

// Exit codes as the commands have them: 2 for a game that is not there or damaged, 4 for a
// file the host does not let be read.
TEST(ListCommand, AGameThatCannotBeReadIsRefusedWithTheCommandsCodes) {
  GameSite site({"3"});
  // No memo: the program's own directory holds no game.
  ProcessResult r = site.Run({"--list"}, "");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("there is no ORBITS.DAT in " + site.Host("DUSK")), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("duskcfg --list GAMEDIR"), std::string::npos) << r.err;

  r = site.Run({"--list", site.Host("NONE")}, "");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("there is no ORBITS.DAT in " + site.Host("NONE")), std::string::npos)
      << r.err;

  // Too long once its separator is added: a usage error, not a directory without a game.
  r = site.Run({"--list", std::string(240, 'G')}, "");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("longer than 240 characters"), std::string::npos) << r.err;

  // Cut inside a record: the pass would halt and log; the list refuses it first.
  std::filesystem::resize_file(site.Host("GAME/ORBITS.DAT"), 2269 + 100);
  r = site.Run({"--list", site.Host("GAME")}, "");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find(site.Host("GAME/ORBITS.DAT") + " is damaged: 2369 bytes"), std::string::npos)
      << r.err;
  EXPECT_FALSE(site.dir.Exists("GAME/ERROR.LOG"));

  // A damaged memo: said in the host's terms.
  site.dir.Write("DUSK/DUSKIGM.DAT", "C:\\GAME\\\r\nzz\r\n");
  r = site.Run({"--list"}, "");
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_NE(r.err.find("line 2 is \"zz\", not a planet number"), std::string::npos) << r.err;
}

}  // namespace
