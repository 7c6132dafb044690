// The game directory question both dialogues begin with.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/ascii.h"
#include "harness/scenario.h"
#include "harness/scenario_text.h"

namespace {

using testing_support::Cat;
using testing_support::Holds;
using testing_support::NamedPlanets;
using testing_support::Scenario;
using testing_support::Upper;

struct Checked {
  int code = -1;
  bool good = false;
  std::string game_dir;
  std::string cwd;
};

Checked Check(Scenario& sc, const std::string& keys) {
  sc.AddKeys(keys);
  Checked r;
  r.code = sc.Call([&](app::Installer& in) {
    r.good = in.CheckGameDir();
    r.game_dir = in.GameDir().str();
    r.cwd = sc.dos.Names().CurrentDir();
  });
  return r;
}

TEST(GameDir, TheAnswerIsUpperCasedAndEndsWithOneSeparator) {
  const struct {
    const char* name;
    std::string typed;   // after the game's directory, as the scenario spells it
    std::string stored;  // what GameDir becomes, after the upper-cased directory
  } cases[] = {
      {"without the backslash", "", "\\"},
      {"with it", "\\", "\\"},
      {"with a slash, as typed on Linux", "/", "/"},
  };
  for (const auto& c : cases) {
    Scenario sc;
    sc.MakeGame(NamedPlanets(2));
    std::string dir = sc.GameDos();
    dir.pop_back();
    const std::string lower = platform::ascii::Lower(dir);
    Checked r = Check(sc, "<BS>" + lower + c.typed + "<Enter>");
    EXPECT_TRUE(r.good) << c.name;
    EXPECT_EQ(r.game_dir, Upper(dir) + c.stored) << c.name;
    EXPECT_EQ(sc.FindRow("  ** DIR IS GOOD **"), sc.con.CursorY() - 1) << c.name;
  }
}

TEST(GameDir, AWritableMailIsLeftAlone) {
  Scenario sc;
  sc.MakeGame(NamedPlanets(2));
  const std::string cwd = sc.dos.Names().CurrentDir();
  Checked r = Check(sc, sc.TypeGameDir());
  EXPECT_TRUE(r.good);
  EXPECT_EQ(sc.FindRow("Creating MAIL dir."), 0);
  EXPECT_EQ(r.cwd, cwd);
  EXPECT_FALSE(sc.root.Exists("GAME/MAIL/TEST.TST"));
}

TEST(GameDir, AMissingMailIsCreated) {
  Scenario sc;
  sc.MakeGame(NamedPlanets(2), /*with_mail=*/false);
  const std::string cwd = sc.dos.Names().CurrentDir();
  Checked r = Check(sc, sc.TypeGameDir());
  EXPECT_TRUE(r.good);
  const int good = sc.FindRow("  ** DIR IS GOOD **");
  ASSERT_GT(good, 0);
  EXPECT_EQ(sc.RowText(good + 1), "");
  EXPECT_EQ(sc.RowText(good + 2), "  Creating MAIL dir.");
  EXPECT_EQ(sc.Attr(3, good + 2), 0x02);
  EXPECT_TRUE(std::filesystem::is_directory(sc.GameHost("MAIL")));
  EXPECT_FALSE(sc.root.Exists("GAME/MAIL/TEST.TST"));
  EXPECT_EQ(r.cwd, cwd) << "back in the home directory";
}

// A relative answer is read where it was checked: MAIL is made in that same directory.
TEST(GameDir, ARelativeAnswerStaysRelativeToTheCurrentDirectory) {
  Scenario sc;
  sc.MakeGame(NamedPlanets(2), /*with_mail=*/false);
  Checked r = Check(sc, "<BS>..\\game<Enter>");
  EXPECT_TRUE(r.good);
  EXPECT_EQ(r.game_dir, "..\\GAME\\");
  EXPECT_TRUE(std::filesystem::is_directory(sc.GameHost("MAIL")));
  EXPECT_FALSE(sc.root.Exists("HOME/MAIL"));
}

TEST(GameDir, NoPlanetFileThere) {
  for (const char* answer : {"<Enter>", "<BS><Enter>", "<BS>c:\\no\\such\\dir<Enter>"}) {
    Scenario sc;
    sc.root.MakeDir("GAME/MAIL");
    Checked r = Check(sc, std::string(answer) + "<Enter>");
    EXPECT_FALSE(r.good) << answer;
    EXPECT_EQ(r.code, -1) << answer;
    const int box = sc.FindRow("CANNOT LOCATE");
    ASSERT_GT(box, 0) << answer;
    EXPECT_EQ(sc.RowText(box), "  ** CANNOT LOCATE ORBITS.DAT IN THAT DIR **");
    EXPECT_EQ(sc.RowText(box + 1), "");
    EXPECT_EQ(sc.RowText(box + 2), "  ** THIS FILE IS CREATED THE 1ST TIME YOU USE **");
    EXPECT_EQ(sc.RowText(box + 4), "  ** ORBTCFG.EXE.                              **");
    EXPECT_EQ(sc.RowText(box + 2).size(), sc.RowText(box + 4).size());
    EXPECT_EQ(sc.Attr(6, box), 0x84) << "blinking red";
    EXPECT_FALSE(sc.Tones().empty()) << "the alarm";
    ASSERT_EQ(sc.Pauses().size(), 1u) << answer;
    EXPECT_TRUE(Holds(sc.Pauses()[0], "ORBTCFG.EXE.")) << "the alarm, then the pause";
    // Nothing written anywhere.
    EXPECT_TRUE(std::filesystem::is_empty(sc.GameHost("MAIL"))) << answer;
    EXPECT_TRUE(std::filesystem::is_empty(sc.HomeHost())) << answer;
  }
}

TEST(GameDir, AnEmptyAnswerIsTheRootOfTheDrive) {
  Scenario sc;
  Checked r = Check(sc, "<BS><Enter><Enter>");
  EXPECT_EQ(r.game_dir, "\\");
  EXPECT_FALSE(r.good);  // no ORBITS.DAT in the host's root
}

TEST(GameDir, TheRejectedAnswerIsOfferedAgain) {
  Scenario sc;
  EXPECT_EQ(sc.Run("i<BS>c:\\nowhere<Enter><Enter>i"), 255);
  EXPECT_NE(sc.WaitingWith("  Directory : C:\\NOWHERE\\"), "");
}

// A directory longer than the field (from the memo) is kept whole when it is confirmed with
// Enter, as it is with Esc; an edited answer is taken as typed.
TEST(GameDir, ARememberedDirectoryLongerThanTheFieldIsKeptWhole) {
  const struct {
    const char* keys;
    bool whole;
  } cases[] = {{"<Enter>", true}, {"<Esc>", true}, {"<End><BS><Enter>", false}};
  for (const auto& c : cases) {
    Scenario sc;
    sc.root.MakeDir("GAME/" + std::string(50, 'l') + "/ORBITS");
    const std::string dir = sc.GameDos() + std::string(50, 'l') + "\\ORBITS\\";
    ASSERT_GT(dir.size(), 60u);
    sc.root.Write("GAME/" + std::string(50, 'l') + "/ORBITS/ORBITS.DAT",
                  testing_support::PlanetFileBytes(NamedPlanets(1)));
    sc.WriteMemo(dir + "\r\n1\r\n");
    Checked r = Check(sc, std::string(c.keys) + "<Enter>");
    EXPECT_EQ(r.good, c.whole) << c.keys;
    if (c.whole) {
      EXPECT_EQ(r.game_dir, Upper(dir)) << c.keys;
    } else {
      EXPECT_EQ(r.game_dir.size(), 60u) << c.keys << ": 59 characters and the separator";
    }
  }
}

TEST(GameDir, ANameTooLongForItsListNamesIsNotFound) {
  Scenario sc;
  sc.MakeGame(NamedPlanets(2));
  // The same directory, reached through enough "." levels to pass 240 characters; longer
  // than the field, it comes from the memo and Esc keeps it whole.
  std::string dir = sc.GameDos();
  while (dir.size() <= 240) dir += ".\\";
  sc.WriteMemo(dir + "\r\n1\r\n");
  Checked r = Check(sc, "<Esc><Enter>");
  EXPECT_EQ(r.game_dir, Upper(dir));
  EXPECT_FALSE(r.good);
  EXPECT_GT(sc.FindRow("CANNOT LOCATE"), 0);
}

// Without root's rights, as a sysop runs it: a MAIL that refuses new files counts as
// missing; MakePath finds it there and makes nothing, and the list cannot be written later.
TEST(GameDir, AMailThatRefusesNewFiles) {
  Scenario sc;
  sc.MakeGame(NamedPlanets(3));
  auto code = sc.RunInChild(Cat({"i", sc.TypeGameDir(), "<Enter>"}),
                            Scenario::ChildOptions::ReadOnly({"GAME/MAIL"}));
  ASSERT_TRUE(code.has_value()) << "could not run without root's rights";
  const std::string shown = sc.ChildScreen();
  EXPECT_TRUE(Holds(shown, "  Creating MAIL dir.\n")) << shown;
  EXPECT_EQ(*code, 103) << shown;
  EXPECT_TRUE(Holds(shown, "Runtime error 103 at " + Upper(sc.GameDos()) + "MAIL\\IGM2.DAT."))
      << shown;
  EXPECT_FALSE(Holds(shown, "WORLD INSTALLED."));
  EXPECT_EQ(sc.Memo(), "<missing>");
  EXPECT_TRUE(std::filesystem::is_empty(sc.GameHost("MAIL")));
}

}  // namespace
