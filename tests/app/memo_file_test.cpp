// HomeDir and the memo file: what a run starts from, and what an install leaves for the next.

#include <gtest/gtest.h>

#include <string>

#include "base/program_end.h"
#include "harness/scenario.h"
#include "harness/scenario_text.h"

namespace {

using testing_support::Cat;
using testing_support::Holds;
using testing_support::NamedPlanets;
using testing_support::Scenario;
using testing_support::Upper;

TEST(MemoFile, FirstRunOffersTheHomeDirectoryAndPlanetTwo) {
  Scenario sc;
  sc.MakeGame(NamedPlanets(5));
  // The keys open the install dialogue, enter the game directory, decline with n and quit with q.
  EXPECT_EQ(sc.Run(Cat({"i", sc.TypeGameDir(), "nq"})), 0);
  ASSERT_GE(sc.backend.waits.size(), 3u);
  // Wait 0 is the menu and wait 1 the directory field, seen before anything is typed; the cursor's
  // row is the field's row.
  EXPECT_EQ(testing_support::RowOf(sc.backend.waits[1], sc.backend.waits[1].cursor_y),
            "  Directory : " + sc.HomeDos());
  EXPECT_TRUE(Holds(sc.WaitingWith("Your choice"), "  Install to planet #2?  (Planet 2)"));
  EXPECT_EQ(sc.Memo(), "<missing>") << "N installs nothing, so nothing is remembered";
}

TEST(MemoFile, AnInstallIsWhereTheNextRunStarts) {
  Scenario sc;
  sc.MakeGame(NamedPlanets(12));
  // Typed in lower case: stored, used and saved in upper case.
  const std::string typed = "<BS>" + testing_support::Upper(sc.GameDos()).substr(0, 2) +
                            sc.GameDos().substr(2) + "<Enter>";
  // The single backspace has to clear the whole directory offered, since the memo then holds just
  // the typed one. After that d7 changes the planet, y installs, and Enter passes the pause.
  ASSERT_EQ(sc.Run(Cat({"i", typed, "d7<Enter>y<Enter>q"})), 0);
  EXPECT_EQ(sc.Memo(), Upper(sc.GameDos()) + "\r\n7\r\n");

  // The list of waits grows across both runs. Counting from here keeps the first run's screens,
  // which also showed a choice, out of the checks.
  const std::size_t before = sc.backend.waits.size();
  EXPECT_EQ(sc.Run("i<Enter>nq"), 0);
  ASSERT_GE(sc.backend.waits.size(), before + 3);
  const auto& field = sc.backend.waits[before + 1];
  EXPECT_EQ(testing_support::RowOf(field, field.cursor_y), "  Directory : " + Upper(sc.GameDos()));
  EXPECT_TRUE(Holds(sc.WaitingWith("Your choice", before), "  Install to planet #7?  (Planet 7)"));
}

// What start-up makes of the memo's bytes.
TEST(MemoFile, ReadAtStartUp) {
  // Only text that is no number ends start-up. 300 and -129 give planet 0, not the 44 and 127 that
  // cutting them to a signed byte would leave, and the directory is still kept. An empty memo
  // starts with an empty directory and planet 0, unlike a missing one, which offers the home
  // directory and planet 2.
  const struct {
    const char* name;
    std::string memo;
    int code;  // -1: started
    std::string game_dir;
    int planet;
  } cases[] = {
      {"as written", "C:\\GAMES\\ORB\\\r\n5\r\n", -1, "C:\\GAMES\\ORB\\", 5},
      {"no final backslash", "C:\\GAMES\\ORB\r\n5\r\n", -1, "C:\\GAMES\\ORB", 5},
      {"blanks around the number", "C:\\G\\\r\n  12  \r\n", -1, "C:\\G\\", 12},
      {"nothing after line 1", "C:\\G\\\r\n", -1, "C:\\G\\", 0},
      {"only blanks after line 1", "C:\\G\\\r\n   \r\n\r\n", -1, "C:\\G\\", 0},
      {"negative", "C:\\G\\\r\n-3\r\n", -1, "C:\\G\\", -3},
      {"too large for a planet", "C:\\G\\\r\n300\r\n", -1, "C:\\G\\", 0},
      {"too small for a planet", "C:\\G\\\r\n-129\r\n", -1, "C:\\G\\", 0},
      {"lines ended by LF alone", "C:\\G\\\n9\n", -1, "C:\\G\\", 9},
      {"an empty file", "", -1, "", 0},
      {"a letter", "C:\\G\\\r\nseven\r\n", 106, "", 0},
      {"a number and a letter", "C:\\G\\\r\n7x\r\n", 106, "", 0},
  };
  for (const auto& c : cases) {
    Scenario sc;
    sc.WriteMemo(c.memo);
    std::string game_dir;
    int planet = 0;
    const int code = sc.Call([&](app::Installer& in) {
      game_dir = in.GameDir().str();
      planet = in.CurrentPlanet();
    });
    EXPECT_EQ(code, c.code) << c.name;
    if (c.code < 0) {
      EXPECT_EQ(game_dir, c.game_dir) << c.name;
      EXPECT_EQ(planet, c.planet) << c.name;
    } else {
      EXPECT_EQ(sc.RowText(1), "Runtime error 106 at " + sc.HomeDos() + "DUSKIGM.DAT line 2.")
          << c.name;
    }
    // Holds for the failing rows too: the memo must be closed even when reading it ends the
    // program.
    EXPECT_EQ(sc.dos.OpenHandleCount(), 0u) << c.name;
  }
}

TEST(MemoFile, FoundBesideTheProgramFromAnyCurrentDirectory) {
  Scenario sc;
  sc.WriteMemo("C:\\ELSEWHERE\\\r\n4\r\n");
  // With the game directory current, a memo looked up by its bare name would be missed.
  sc.dos.Names().ChDir(sc.GameHost());
  std::string game_dir;
  EXPECT_EQ(sc.Call([&](app::Installer& in) { game_dir = in.GameDir().str(); }), -1);
  EXPECT_EQ(game_dir, "C:\\ELSEWHERE\\");
}

TEST(MemoFile, HomeDirIsTheProgramsDirectoryWhateverItsName) {
  Scenario sc;
  std::string home;
  sc.Call([&](app::Installer& in) { home = in.HomeDir().str(); });
  EXPECT_EQ(home, sc.HomeDos());
}

TEST(MemoFile, AProgramDirectoryTooLongForTheModuleLineIsRefused) {
  // The two sides of the limit: 3 for the drive and root, 210 letters and the final backslash make
  // 214, which starts; one letter more is refused with code 1.
  for (std::size_t length : {214u, 215u}) {
    Scenario sc;
    // "C:\" and a name, ending with the separator at `length` characters.
    const std::string dir = "C:\\" + std::string(length - 4, 'D') + "\\";
    sc.AddKeys("q");
    app::Installer in(sc.rt, sc.dos, sc.io, dir + "duskcfg");
    int code = -1;
    // This installer is built by hand with its own program path, so the end of the program is
    // caught here; code stays -1 if StartUp returns.
    try {
      in.StartUp();
    } catch (const platform::ProgramEnd& e) {
      code = e.code;
    }
    if (length == 214) {
      EXPECT_EQ(code, -1);
      EXPECT_EQ(in.HomeDir().str(), dir);
    } else {
      EXPECT_EQ(code, 1);
      EXPECT_TRUE(Holds(sc.ScreenText(), "too long for the game's module list (215 characters"))
          << sc.ScreenText();
    }
  }
}

TEST(MemoFile, AMemoThatCannotBeWrittenLeavesTheOldOneAndNoTemporaryFile) {
  Scenario sc;
  sc.MakeGame(NamedPlanets(3));
  const std::string old_memo = sc.GameDos() + "\r\n1\r\n";
  sc.WriteMemo(old_memo);
  // The installer's directory takes no new file: not even a temporary one can be made.
  const auto code = sc.RunInChild("i<Enter><Enter>q", Scenario::ChildOptions::ReadOnly({"HOME"}));
  ASSERT_TRUE(code.has_value());
  // The two Enters accept the memo's directory and the install. The program then ends with 5 at
  // the memo, so q is never reached.
  EXPECT_EQ(*code, 5);
  EXPECT_TRUE(Holds(sc.ChildScreen(), "Runtime error 5 at " + sc.HomeDos() + "DUSKIGM.DAT."))
      << sc.ChildScreen();
  EXPECT_EQ(sc.Memo(), old_memo);
  // Order matters here: the module line is already in planet 1's list when the memo fails, and it
  // stays there although no success is reported.
  EXPECT_EQ(sc.List(1), sc.ModuleLine()) << "the line went in before the memo";
  EXPECT_FALSE(Holds(sc.ChildScreen(), "WORLD INSTALLED."));
  EXPECT_TRUE(sc.MemoTemporaries().empty());
}

TEST(MemoFile, ReplacedUnderTheNameItHasOnDisk) {
  Scenario sc;
  sc.MakeGame(NamedPlanets(3));
  // The memo exists in lower case. The install must replace that file, not put an upper-case one
  // beside it, which a case-sensitive file system would allow.
  sc.root.Write("HOME/duskigm.dat", sc.GameDos() + "\r\n1\r\n");
  ASSERT_EQ(sc.Run("i<Enter>d3<Enter>y<Enter>q"), 0);
  EXPECT_EQ(sc.root.Read("HOME/duskigm.dat"), Upper(sc.GameDos()) + "\r\n3\r\n");
  EXPECT_FALSE(sc.root.Exists("HOME/DUSKIGM.DAT"));
  EXPECT_TRUE(sc.MemoTemporaries().empty());
}

}  // namespace
