// `duskcfg install`, `uninstall` and `list` through the real binary: the outcome on stdout
// (a line, or one JSON object), the exit code, and the game's files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "harness/game_site.h"
#include "harness/json_value.h"
#include "harness/other_process.h"
#include "harness/tree_snapshot.h"

namespace {

using testing_support::GameSite;
using testing_support::HeldFile;
using testing_support::JsonValue;
using testing_support::ParseJson;
using testing_support::ProcessResult;
using testing_support::TreeSnapshot;

constexpr char kOther[] = "`9Stellar `%Bank|C:\\BANK\\BANK.EXE *\r\n";

std::string OurLine(const GameSite& site) {
  return std::string("`%D`7u`9s`!k's Satell`9i`7t`%e|") + site.Dos("DUSK") + "\\DUSK.EXE *\r\n";
}

// The command with --json: its exit code, and its one object (a failed parse fails the test).
struct JsonRun {
  ProcessResult run;
  JsonValue json;
};

JsonRun RunJson(const GameSite& site, std::vector<std::string> args) {
  args.push_back("--json");
  JsonRun r{site.Run(args, ""), {}};
  const std::optional<JsonValue> parsed = ParseJson(r.run.out);
  EXPECT_TRUE(parsed.has_value()) << "not one JSON object: " << r.run.out;
  if (parsed) r.json = *parsed;
  return r;
}

TEST(InstallCommand, InstallsOnceAndThenFindsNothingToDo) {
  GameSite site({"5", "--name", "3=Ice"});
  site.dir.Write("GAME/MAIL/IGM3.DAT", kOther);
  const std::string game = site.Host("GAME");
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "first" : "second");
    const JsonRun r = RunJson(site, {"install", "--game", game, "--planet", "3"});
    EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
    EXPECT_EQ(r.json["action"].text, "install");
    EXPECT_EQ(r.json["game"].text, game);
    EXPECT_EQ(r.json["planet"].number, 3);
    EXPECT_EQ(r.json["planet_name"].text, "Ice");
    EXPECT_EQ(r.json["list"].text, site.Host("GAME/MAIL/IGM3.DAT"));
    EXPECT_EQ(r.json["changed"].flag, first);
    EXPECT_EQ(r.json["outcome"].text, first ? "installed" : "already-installed");
    EXPECT_TRUE(r.json["error"].IsNull());
    // The demo's module directory has no DUSK.EXE: said when the line goes in.
    ASSERT_EQ(r.json["warnings"].items.size(), first ? 1u : 0u) << r.run.out;
    if (first) {
      EXPECT_TRUE(r.json["warnings"].items[0].text.starts_with("there is no DUSK.EXE in " +
                                                               site.Host("DUSK")));
    }
    EXPECT_EQ(site.dir.Read("GAME/MAIL/IGM3.DAT"), kOther + OurLine(site));
  }
  // The memo as the dialogue writes it: the directory as typed, upper case, and the planet.
  EXPECT_EQ(site.dir.Read("DUSK/DUSKIGM.DAT"), platform::ascii::Upper(game) + "\\\r\n3\r\n");

  // The plain line; without options, the memo's game and planet.
  const ProcessResult plain = site.Run({"install"}, "");
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_EQ(plain.out, "already installed on planet 3 (Ice) in " + site.Host("GAME/MAIL/IGM3.DAT") +
                           ": nothing to do\n");
}

TEST(UninstallCommand, TakesTheLineOutOnceAndThenFindsNothingToDo) {
  GameSite site({"5"});
  site.dir.Write("GAME/MAIL/IGM2.DAT", kOther + OurLine(site) + "x\r\n");
  site.dir.Write("GAME/MAIL/IGM4.DAT", OurLine(site));
  site.WriteMemo(2);
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "first" : "second");
    const JsonRun r = RunJson(site, {"uninstall"});
    EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
    EXPECT_EQ(r.json["planet"].number, 2);
    EXPECT_EQ(r.json["changed"].flag, first);
    EXPECT_EQ(r.json["outcome"].text, first ? "uninstalled" : "not-installed");
    EXPECT_EQ(r.json["lines_removed"].number, first ? 1 : 0);
    EXPECT_EQ(site.dir.Read("GAME/MAIL/IGM2.DAT"), std::string(kOther) + "x\r\n");
  }
  // A list of nothing but ours goes, and then there is nothing to do.
  ProcessResult r = site.Run({"uninstall", "--planet", "4"}, "");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("which held nothing else and is removed"), std::string::npos) << r.out;
  EXPECT_FALSE(site.dir.Exists("GAME/MAIL/IGM4.DAT"));
  r = site.Run({"uninstall", "--planet", "4"}, "");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "not installed on planet 4 (Planet 4) (it has no list): nothing to do\n");
}

TEST(DryRun, SaysWhatWouldChangeAndChangesNoByte) {
  GameSite site({"5", "--deleted", "5"});
  site.dir.Write("GAME/MAIL/IGM2.DAT", std::string(kOther) + "no line end");
  site.dir.Write("GAME/MAIL/IGM3.DAT", OurLine(site));
  site.WriteMemo(2);
  const std::string before = TreeSnapshot(site.dir.path());
  struct {
    std::vector<std::string> args;
    const char* outcome;
  } cases[] = {
      {{"install"}, "would-install"},
      {{"install", "--planet", "5"}, "would-install"},  // deleted: a warning, and on
      {{"install", "--planet", "3"}, "already-installed"},
      {{"uninstall", "--planet", "3"}, "would-uninstall"},
      {{"uninstall", "--planet", "2"}, "not-installed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    args.push_back("--dry-run");
    const JsonRun r = RunJson(site, args);
    EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
    EXPECT_EQ(r.json["outcome"].text, c.outcome);
    EXPECT_TRUE(r.json["dry_run"].flag);
    EXPECT_EQ(TreeSnapshot(site.dir.path()), before) << "a dry run changed something";
  }
  const ProcessResult deleted = site.Run({"install", "--planet", "5", "--dry-run"}, "");
  EXPECT_NE(deleted.err.find("warning: planet 5 (Planet 5) is deleted"), std::string::npos)
      << deleted.err;
  EXPECT_NE(deleted.out.find("(dry run: nothing changed)"), std::string::npos) << deleted.out;
  // A MAIL that is not there yet would be made, and is not.
  std::filesystem::remove_all(site.Host("GAME/MAIL"));
  const JsonRun r = RunJson(site, {"install", "--dry-run"});
  EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
  EXPECT_TRUE(r.json["mail_created"].flag);
  EXPECT_FALSE(site.dir.Exists("GAME/MAIL"));
}

TEST(Commands, EachRefusalHasItsOwnExitCode) {
  GameSite site({"4"});
  std::string eight;
  // Appended piece by piece: GCC 12 at -O3 takes "M" + std::to_string(k) for an overlap.
  for (int k = 1; k <= 8; ++k) {
    eight += 'M';
    eight += std::to_string(k);
    eight += "|C:\\M\\M.EXE *\r\n";
  }
  site.dir.Write("GAME/MAIL/IGM2.DAT", eight);
  const std::string game = site.Host("GAME");
  struct {
    std::vector<std::string> args;
    int code;
    const char* outcome;  // nullptr: refused before any JSON
  } cases[] = {
      {{"install", "--game", game, "--planet", "2"}, 2, "full"},
      {{"install", "--game", site.Host("DUSK"), "--planet", "2"}, 2, "no-game"},
      {{"uninstall", "--game", site.Host("NONE")}, 2, "no-game"},
      {{"install", "--game", game, "--planet", "99"}, 1, "usage"},
      {{"uninstall", "--game", game, "--planet", "0"}, 1, "usage"},
      // 240 characters fit only with their separator: without one, the separator added
      // makes the name too long.
      {{"install", "--game", std::string(239, 'G') + "/"}, 2, "no-game"},
      {{"install", "--game", std::string(240, 'G')}, 1, "usage"},
      {{"install", "--bogus"}, 1, nullptr},
      {{"install", "--planet", "three"}, 1, nullptr},
      {{"install", "--game"}, 1, nullptr},
      {{"list", "--planet", "2"}, 1, nullptr},
  };
  const std::string before = TreeSnapshot(site.dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    if (c.outcome != nullptr) args.push_back("--json");
    const ProcessResult r = site.Run(args, "");
    EXPECT_EQ(r.exit_code, c.code) << r.out << r.err;
    if (c.outcome == nullptr) {
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("(try --help)"), std::string::npos) << r.err;
      continue;
    }
    const std::optional<JsonValue> json = ParseJson(r.out);
    ASSERT_TRUE(json.has_value()) << r.out;
    EXPECT_EQ((*json)["outcome"].text, c.outcome);
    EXPECT_EQ((*json)["exit_code"].number, c.code);
    EXPECT_FALSE((*json)["changed"].flag);
  }
  EXPECT_EQ(TreeSnapshot(site.dir.path()), before);
}

// A list the game holds: waited for as the dialogue waits (10 s), then exit 3 with the
// holder named; a hold that ends within the wait is waited out.
TEST(Commands, AHeldListIsWaitedForAndThenSaidHeld) {
  GameSite site({"3"});
  site.dir.Write("GAME/MAIL/IGM2.DAT", kOther);
  site.WriteMemo(2);
  {
    HeldFile held(site.Host("GAME/MAIL/IGM2.DAT"), "0x12");
    ASSERT_TRUE(held.Holding()) << held.Said();
    const auto start = std::chrono::steady_clock::now();
    const JsonRun r = RunJson(site, {"install"});
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.run.exit_code, 3) << r.run.err;
    EXPECT_GE(took, 9.5);
    EXPECT_EQ(r.json["outcome"].text, "held");
    EXPECT_NE(r.json["error"]["holder"].text.find("orbits-sim"), std::string::npos) << r.run.out;
    EXPECT_EQ(r.json["error"]["path"].text, site.Host("GAME/MAIL/IGM2.DAT"));
    // The wait said once as it starts, the holder named again in the reason.
    EXPECT_TRUE(
        r.run.err.starts_with("duskcfg: waiting for MAIL/IGM2.DAT, held by orbits-sim (pid "))
        << r.run.err;
    EXPECT_NE(r.run.err.find("process "), std::string::npos) << r.run.err;
    EXPECT_EQ(site.dir.Read("GAME/MAIL/IGM2.DAT"), kOther);

    // The list waits the same, and then says which list it could not read, and why.
    const JsonRun listed = RunJson(site, {"list"});
    EXPECT_EQ(listed.run.exit_code, 3) << listed.run.err;
    ASSERT_EQ(listed.json["unreadable"].items.size(), 1u) << listed.run.out;
    EXPECT_EQ(listed.json["unreadable"].items[0]["number"].number, 2);
    EXPECT_NE(listed.json["unreadable"].items[0]["holder"].text.find("orbits-sim"),
              std::string::npos)
        << listed.run.out;
    EXPECT_EQ(listed.json["message"].text,
              "No planet of 3 carries Dusk's Satellite, as far as its lists could be read (1 "
              "list could not be)");
    EXPECT_NE(listed.run.err.find("planet 2's list " + site.Host("GAME/MAIL/IGM2.DAT") +
                                  " could not be read: held by another program, process "),
              std::string::npos)
        << listed.run.err;
  }
  HeldFile brief(site.Host("GAME/MAIL/IGM2.DAT"), "0x12", 1.5);
  ASSERT_TRUE(brief.Holding()) << brief.Said();
  const ProcessResult r = site.Run({"install"}, "");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(site.dir.Read("GAME/MAIL/IGM2.DAT"), kOther + OurLine(site));
}

// The pass over the planet file waits for a holder that denies reading it (3 s), saying so
// once on stderr.
TEST(Commands, AHeldPlanetFileIsWaitedForVisibly) {
  GameSite site({"3"});
  site.WriteMemo(2);
  HeldFile held(site.Host("GAME/ORBITS.DAT"), "0x10", 1.0);
  ASSERT_TRUE(held.Holding()) << held.Said();
  const ProcessResult r = site.Run({"install", "--dry-run"}, "");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.err.starts_with("duskcfg: waiting for GAME/ORBITS.DAT, held by orbits-sim (pid "))
      << r.err;
}

// A MAIL this user may not write in: the host's refusal (4), the user named.
TEST(Commands, APermissionIsTheHostsRefusal) {
  GameSite site({"3"});
  site.WriteMemo(2);
  site.OpenToAll();
  chmod(site.Host("GAME/MAIL").c_str(), 0555);
  testing_support::RunOptions as_sysop;
  as_sysop.unprivileged = true;
  const ProcessResult r = site.Run({"install", "--json"}, "", as_sysop);
  if (r.exit_code == 125) GTEST_SKIP() << "cannot give up root's rights";
  EXPECT_EQ(r.exit_code, 4) << r.err;
  const std::optional<JsonValue> json = ParseJson(r.out);
  ASSERT_TRUE(json.has_value()) << r.out;
  EXPECT_EQ((*json)["outcome"].text, "refused");
  EXPECT_EQ((*json)["error"]["dos_code"].number, 103);
  EXPECT_NE((*json)["error"]["reason"].text.find("Permission denied"), std::string::npos) << r.out;
  EXPECT_NE((*json)["error"]["advice"].text.find("write permission on " + site.Host("GAME/MAIL")),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(site.dir.Exists("GAME/MAIL/IGM2.DAT"));
}

// An immutable list is the host's refusal (4), and the advice names the flag, not the
// permissions.
TEST(Commands, AnImmutableListIsRefusedByTheHost) {
  GameSite site({"3"});
  site.dir.Write("GAME/MAIL/IGM2.DAT", kOther);
  site.WriteMemo(2);
  const std::string list = site.Host("GAME/MAIL/IGM2.DAT");
  const int fd = open(list.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int flags = 0;
  const bool set = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                   (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (!set) {
    close(fd);
    GTEST_SKIP() << "no immutable files here (a file system without the flag, or not root)";
  }
  const JsonRun r = RunJson(site, {"install"});
  flags &= ~FS_IMMUTABLE_FL;
  ioctl(fd, FS_IOC_SETFLAGS, &flags);
  close(fd);
  EXPECT_EQ(r.run.exit_code, 4) << r.run.err;
  EXPECT_EQ(r.json["outcome"].text, "refused");
  EXPECT_NE(r.json["error"]["reason"].text.find("immutable"), std::string::npos) << r.run.out;
  EXPECT_NE(r.json["error"]["advice"].text.find("chattr -i " + list), std::string::npos)
      << r.run.out;
  EXPECT_EQ(r.run.err.find("chmod"), std::string::npos) << r.run.err;
  EXPECT_EQ(site.dir.Read("GAME/MAIL/IGM2.DAT"), kOther);
}

// The line the install writes, checked: warnings, and the install goes ahead all the same.
TEST(Commands, TheLineIsCheckedForWhatTheGameCannotStart) {
  GameSite site({"3"});
  site.WriteMemo(2);
  site.dir.Write("DUSK/DUSK.EXE", "MZ");
  JsonRun r = RunJson(site, {"install", "--dry-run"});
  EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
  EXPECT_EQ(r.json["warnings"].items.size(), 0u) << r.run.out;
  // Under an emulator's drives every part must be an 8.3 name; the scratch directory's
  // "dusk.XXXXXX" is not.
  r = {site.Run({"install", "--json"}, "", {{"DUSK_DRIVES=C=/"}}), {}};
  EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
  EXPECT_NE(r.run.err.find("is no 8.3 name"), std::string::npos) << r.run.err;
  EXPECT_EQ(site.dir.Read("GAME/MAIL/IGM2.DAT"), OurLine(site));

  // The dialogue says the same after its screen; a blank in the directory, and no DUSK.EXE.
  site.dir.MakeDir("MY DUSK");
  std::filesystem::copy_file(site.Host("DUSK/duskcfg"), site.Host("MY DUSK/duskcfg"));
  site.dir.Write("MY DUSK/DUSKIGM.DAT", site.dir.Read("DUSK/DUSKIGM.DAT"));
  const ProcessResult d =
      testing_support::RunProcess({site.Host("MY DUSK/duskcfg")}, "i\rd3\r\r", site.Host("GAME"));
  EXPECT_EQ(d.exit_code, 255);
  EXPECT_NE(d.out.find("WORLD INSTALLED."), std::string::npos) << d.out;
  EXPECT_NE(d.err.find("duskcfg: warning: there is no DUSK.EXE in " + site.Host("MY DUSK")),
            std::string::npos)
      << d.err;
  EXPECT_NE(d.err.find("which holds a blank"), std::string::npos) << d.err;
}

TEST(ListCommand, GivesEveryPlanetAsJson) {
  GameSite site({"3", "--name", "2=`!Ice", "--deleted", "3", "--slots", "3=1,0,1"});
  site.dir.Write("GAME/MAIL/IGM2.DAT", kOther + OurLine(site));
  site.dir.Write("GAME/MAIL/IGM3.DAT", kOther);
  const JsonRun r = RunJson(site, {"list", "--game", site.Host("GAME")});
  EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
  const JsonValue& planets = r.json["planets"];
  ASSERT_EQ(planets.items.size(), 3u) << r.run.out;
  const struct {
    const char* name;
    bool carries;
    int lines;
    int slots;
  } expected[] = {{"Planet 1", false, 0, 0}, {"Ice", true, 2, 0}, {"Planet 3", false, 1, 2}};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k + 1);
    const JsonValue& p = planets.items[static_cast<std::size_t>(k)];
    EXPECT_EQ(p["number"].number, k + 1);
    EXPECT_EQ(p["name"].text, expected[k].name);
    EXPECT_EQ(p["carries"].flag, expected[k].carries);
    EXPECT_EQ(p["lines"].number, expected[k].lines);
    EXPECT_EQ(p["slots"].number, expected[k].slots);
  }
  EXPECT_TRUE(planets.items[2]["deleted"].flag);
  EXPECT_EQ(r.json["unreadable"].items.size(), 0u);
  EXPECT_EQ(r.json["carrying"].number, 1);
}

}  // namespace
