// The install dialogue, run whole through the scenario harness.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/module_list.h"
#include "harness/scenario.h"
#include "harness/scenario_text.h"

namespace {

using testing_support::Cat;
using testing_support::Holds;
using testing_support::NamedPlanets;
using testing_support::Scenario;
using testing_support::TextOf;
using testing_support::Upper;

constexpr auto npos = std::string::npos;

// Another module's line, as the game's lists hold them.
std::string Other(int k) {
  return "`2Other " + std::to_string(k) + "|C:\\DOORS\\OTHER" + std::to_string(k) + ".EXE\r\n";
}
std::string Others(int n) {
  std::string out;
  for (int k = 1; k <= n; ++k) out += Other(k);
  return out;
}

TEST(Install, OfferedPlanetTakenWithEnter) {
  Scenario sc;
  auto planets = NamedPlanets(5);
  planets[1].name = "`%New `9Haven";
  sc.MakeGame(planets);
  EXPECT_EQ(sc.Run(Cat({"i", sc.TypeGameDir(), "<Enter><Enter>q"})), 0);

  ASSERT_EQ(sc.Pauses().size(), 1u);
  const std::string shown = sc.Pauses()[0];
  const std::string expected =
      "  Yes master? [I] :\n"
      "\n"
      "  Please specify which directory ORBITS.DAT is in.\n"
      "  Directory : " +
      sc.GameDos() +
      "\n"
      "\n"
      "  ** DIR IS GOOD **\n"
      "\n"
      "  Install to planet #2?  (New Haven)\n"
      "\n"
      "  (Y)es!\n"
      "  (D)ifferent Planet!\n"
      "  (N)evermind\n"
      "\n"
      "  Your choice.  [Y] :\n"
      "\n"
      "  WORLD INSTALLED.\n"
      "\n"
      "  To try this IGM, play Orbits: VORN and go to planet #2.\n"
      "  You should see a new option.\n"
      "\n"
      "  [MORE]\n";
  EXPECT_NE(shown.find(expected), npos) << shown;
  EXPECT_EQ(sc.List(2), sc.ModuleLine());
  EXPECT_EQ(sc.Memo(), Upper(sc.GameDos()) + "\r\n2\r\n");
}

// Taken again from the memo: Enter at the directory and at the offer.
constexpr char kInstallOffered[] = "i<Enter><Enter><Enter>q";

Scenario& WithMemo(Scenario& sc, int planet) {
  sc.WriteMemo(sc.GameDos() + "\r\n" + std::to_string(planet) + "\r\n");
  return sc;
}

TEST(Install, DThenZeroOrNothingGoesBackWithoutWriting) {
  for (const char* answer : {"0<Enter>", "<BS><Enter>"}) {
    Scenario sc;
    sc.MakeGame(NamedPlanets(5));
    WithMemo(sc, 3);
    const std::string memo = sc.Memo();
    // The aborted choice is offered as planet 1 by the next install.
    EXPECT_EQ(sc.Run(std::string("i<Enter>d") + answer + "i<Enter>nq"), 0) << answer;
    EXPECT_TRUE(std::filesystem::is_empty(sc.GameHost("MAIL"))) << answer;
    EXPECT_EQ(sc.Memo(), memo) << answer;
    EXPECT_TRUE(
        Holds(sc.WaitingWith("my friend?"), "  Which planet # my friend? (1 to 5, 0 to abort) : 3"))
        << answer << sc.WaitingWith("my friend?");
    EXPECT_NE(sc.WaitingWith("Install to planet #1?  (Planet 1)"), "") << answer;
  }
}

TEST(Install, ThePlanetPrompt) {
  const struct {
    const char* typed;
    int planet;  // installed on
  } cases[] = {
      {"<Enter>", 3},       // the offered planet kept
      {"xy<Enter>", 3},     // letters give it back
      {"7<Enter>", 7},      //
      {"99<Enter>", 12},    // above the count: the last planet
      {"123<Enter>", 12},   // two characters only
      {"<BS>5<Enter>", 5},  //
  };
  for (const auto& c : cases) {
    Scenario sc;
    sc.MakeGame(NamedPlanets(12));
    WithMemo(sc, 3);
    EXPECT_EQ(sc.Run(std::string("i<Enter>d") + c.typed + "y<Enter>q"), 0) << c.typed;
    EXPECT_EQ(sc.List(c.planet), sc.ModuleLine()) << c.typed;
    EXPECT_EQ(sc.Memo(), Upper(sc.GameDos()) + "\r\n" + std::to_string(c.planet) + "\r\n")
        << c.typed;
  }
}

TEST(Install, ADeletedPlanetIsWarnedAboutAndCanStillBeChosen) {
  Scenario sc;
  auto planets = NamedPlanets(3);
  planets[1].deleted = true;
  sc.MakeGame(planets);
  EXPECT_EQ(sc.Run(Cat({"i", sc.TypeGameDir(), "y<Enter>q"})), 0);
  const std::string shown = sc.WaitingWith("Your choice");
  EXPECT_TRUE(Holds(shown,
                    "  Install to planet #2?  (Planet 2)\n"
                    "\n"
                    "  WARNING: This planet is currently deleted, no one will be able to use\n"
                    "  the IGM!  You better choose (D)ifferent planet.\n"
                    "\n"
                    "  (Y)es!\n"))
      << shown;
  EXPECT_EQ(sc.List(2), sc.ModuleLine());
}

TEST(Install, ASecondInstallIsRefused) {
  Scenario sc;
  sc.MakeGame(NamedPlanets(3));
  WithMemo(sc, 2);
  sc.WriteList(2, Other(1) + sc.ModuleLine() + Other(2));
  const std::string list = sc.List(2);
  EXPECT_EQ(sc.Run(kInstallOffered), 0);
  ASSERT_EQ(sc.Pauses().size(), 1u);
  EXPECT_TRUE(Holds(sc.Pauses()[0],
                    "  Your choice.  [Y] :\n\n"
                    "  ERROR: An IGM with this name is already installed on this planet.\n\n"
                    "  [MORE]"))
      << sc.Pauses()[0];
  EXPECT_EQ(sc.List(2), list);
  EXPECT_EQ(sc.Memo(), sc.GameDos() + "\r\n2\r\n") << "untouched";
}

// The game reads 255 characters of a line: the name is ours only where it ends within them.
// The long line itself stays whole.
// The sysop may move the game's directory while the offer waits for a key: the install then
// goes to the directory found at that key, whatever the step before it found.
TEST(Install, ADirectoryMovedWhileAKeyIsAwaitedIsFoundAgain) {
  Scenario sc;
  sc.MakeGame(NamedPlanets(5));
  sc.WriteList(2, Other(1));
  bool moved = false;
  sc.backend.at_wait = [&](std::size_t k) {
    if (moved || TextOf(sc.backend.waits[k]).find("Your choice.") == npos) return;
    moved = true;
    std::filesystem::rename(sc.GameHost(), sc.root / "OLDGAME");
    sc.MakeGame(NamedPlanets(5));
    sc.WriteList(2, Other(2));
  };
  EXPECT_EQ(sc.Run(Cat({"i", sc.TypeGameDir(), "y<Enter>q"})), 0);
  ASSERT_TRUE(moved);
  EXPECT_EQ(sc.List(2), Other(2) + sc.ModuleLine());
  EXPECT_EQ(sc.root.Read("OLDGAME/MAIL/IGM2.DAT"), Other(1));
}

TEST(Install, TheNameIsLookedForInTheFirst255CharactersOfALine) {
  const std::string name = app::kModuleName;
  const struct {
    const char* what;
    std::size_t before;  // characters in front of the name
    bool installed;
  } cases[] = {
      {"ending at the 254th", 254 - name.size(), false},
      {"ending at the 255th", 255 - name.size(), false},
      {"ending at the 256th", 256 - name.size(), true},
      {"beginning after the 255th", 255, true},
  };
  for (const auto& c : cases) {
    Scenario sc;
    sc.MakeGame(NamedPlanets(3));
    WithMemo(sc, 2);
    const std::string long_line = std::string(c.before, 'x') + name + "|C:\\LONG\\LONG.EXE\r\n";
    sc.WriteList(2, Other(1) + long_line);
    EXPECT_EQ(sc.Run(kInstallOffered), 0) << c.what;
    EXPECT_EQ(sc.List(2), Other(1) + long_line + (c.installed ? sc.ModuleLine() : "")) << c.what;
    EXPECT_EQ(!sc.WaitingWith("WORLD INSTALLED.").empty(), c.installed) << c.what;
    EXPECT_EQ(!sc.WaitingWith("already installed on this planet").empty(), !c.installed) << c.what;
  }
}

// Eight modules at most: the list's lines and the record's taken slots together.
TEST(Install, TheEightModuleLimit) {
  const struct {
    const char* name;
    std::string list;
    std::vector<std::uint8_t> slots;
    bool appended;
  } cases[] = {
      {"7 lines", Others(7), {}, true},
      {"8 lines", Others(8), {}, false},
      {"7 lines and a slot", Others(7), {0, 0, 9}, false},
      {"6 lines and a slot",
       Others(6),
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
       true},
      {"an empty list and 7 slots", "", {1, 1, 1, 1, 1, 1, 1}, false},
      {"an empty list and 6 slots", "", {1, 1, 1, 1, 1, 1}, true},
      {"7 lines, one of them empty", Others(6) + "\r\n", {}, true},
  };
  for (const auto& c : cases) {
    Scenario sc;
    auto planets = NamedPlanets(3);
    planets[1].slots = c.slots;
    sc.MakeGame(planets);
    WithMemo(sc, 2);
    sc.WriteList(2, c.list);
    // A refusal goes straight to the planet prompt, where 0 ends the dialogue.
    EXPECT_EQ(sc.Run(c.appended ? kInstallOffered : "i<Enter><Enter><Enter>0<Enter>q"), 0)
        << c.name;
    EXPECT_EQ(sc.List(2), c.appended ? c.list + sc.ModuleLine() : c.list) << c.name;
    if (!c.appended) {
      ASSERT_EQ(sc.Pauses().size(), 1u) << c.name;
      EXPECT_TRUE(Holds(sc.Pauses()[0],
                        "\n\n  One small problem.  You already have eight IGM's on\n"
                        "  this planet.  You'll have to pick another.\n\n  [MORE]"))
          << c.name << sc.Pauses()[0];
      EXPECT_TRUE(Holds(sc.WaitingWith("my friend?"),
                        "pick another.\n\n\n  Which planet # my friend? (1 to 3, 0 to abort) : 2"))
          << c.name << ": no Y/D/N question between";
    }
  }
}

// Any pattern of taken slot bytes (any position, any value) against any number of lines.
TEST(Install, TheLimitOverRandomSlotsAndLists) {
  std::mt19937 rng(2269);
  for (int round = 0; round < 40; ++round) {
    std::vector<std::uint8_t> slots(20, 0);
    int taken = 0;
    for (auto& b : slots) {
      if (rng() % 3 == 0) {
        b = static_cast<std::uint8_t>(1 + rng() % 255);
        ++taken;
      }
    }
    const int lines = static_cast<int>(rng() % 10) - 1;  // -1: no list at all
    Scenario sc;
    auto planets = NamedPlanets(2);
    planets[1].slots = slots;
    sc.MakeGame(planets);
    WithMemo(sc, 2);
    if (lines >= 0) sc.WriteList(2, Others(lines));
    const int counted = lines == 0 ? 1 : lines;  // an empty list counts as a line
    const bool fits = lines < 0 || taken + counted <= 7;
    EXPECT_EQ(sc.Run(fits ? kInstallOffered : "i<Enter><Enter><Enter>0<Enter>q"), 0);
    const std::string before = lines < 0 ? "" : Others(lines);
    EXPECT_EQ(sc.List(2), fits ? before + sc.ModuleLine() : before)
        << "round " << round << ": " << taken << " slots, " << lines << " lines";
  }
}

TEST(Install, AfterTheLimitAnotherPlanetCanBeChosen) {
  Scenario sc;
  sc.MakeGame(NamedPlanets(3));
  WithMemo(sc, 2);
  sc.WriteList(2, Others(8));
  EXPECT_EQ(sc.Run("i<Enter><Enter><Enter>3<Enter>y<Enter>q"), 0);
  EXPECT_EQ(sc.List(3), sc.ModuleLine());
  EXPECT_EQ(sc.Memo(), Upper(sc.GameDos()) + "\r\n3\r\n");
}

TEST(Install, APlanetWithoutAListTakesTheLineWhateverItsSlots) {
  Scenario sc;
  auto planets = NamedPlanets(3);
  planets[1].slots = std::vector<std::uint8_t>(20, 1);
  sc.MakeGame(planets);
  WithMemo(sc, 2);
  EXPECT_EQ(sc.Run(kInstallOffered), 0);
  EXPECT_EQ(sc.List(2), sc.ModuleLine());
}

// The old last line keeps its own line: a line end goes in first where it was missing.
TEST(Install, TheListsLastLineKeepsItself) {
  const struct {
    std::string list;
    std::string after;  // before the module's line
  } cases[] = {
      {"`2A|A.EXE", "`2A|A.EXE\r\n"},
      {"`2A|A.EXE\r\n", "`2A|A.EXE\r\n"},
      {"`2A|A.EXE\n", "`2A|A.EXE\n"},
      {"`2A|A.EXE\x1a", "`2A|A.EXE\r\n"},  // over the Ctrl-Z
      {"`2A|A.EXE\r\n\x1a", "`2A|A.EXE\r\n"},
      {"`2A|A.EXE\x1ajunk after", "`2A|A.EXE\r\n"},  // the file ends with the new line  //
      {"", ""},                                      // an empty list gets no empty line
  };
  for (const auto& c : cases) {
    Scenario sc;
    sc.MakeGame(NamedPlanets(3));
    WithMemo(sc, 2);
    sc.WriteList(2, c.list);
    EXPECT_EQ(sc.Run(kInstallOffered), 0);
    EXPECT_EQ(sc.List(2), c.after + sc.ModuleLine()) << testing::PrintToString(c.list);
  }
}

// Bytes after an early Ctrl-Z (a damaged list, an editor's padding) are not read by the game,
// so the line goes in where the text ends, and a second install and the uninstall find it.
TEST(Install, TheLineGoesInWhereTheListsTextEnds) {
  const std::string junk = std::string(100, 'j') + "\r\n" + std::string(100, 'k') + "\x1amore";
  const struct {
    std::string list;
    std::string kept;  // before the module's line
  } cases[] = {
      {"`2A|A.EXE\r\n\x1a" + junk, "`2A|A.EXE\r\n"},
      {"`2A|A.EXE\x1a" + junk, "`2A|A.EXE\r\n"},  // the line end goes before the Ctrl-Z
      {"`2A|A.EXE\n\x1a" + junk, "`2A|A.EXE\n"},
      {"\x1a" + junk, ""},  // no text at all: no empty line first
  };
  for (const auto& c : cases) {
    Scenario sc;
    sc.MakeGame(NamedPlanets(3));
    WithMemo(sc, 2);
    sc.WriteList(2, c.list);
    EXPECT_EQ(sc.Run(kInstallOffered), 0);
    EXPECT_EQ(sc.List(2), c.kept + sc.ModuleLine()) << testing::PrintToString(c.list);
    EXPECT_EQ(sc.Run("i<Enter><Enter><Enter>u<Enter><Enter><Enter>q"), 0);
    const std::vector<std::string> pauses = sc.Pauses();
    ASSERT_EQ(pauses.size(), 3u);
    EXPECT_TRUE(Holds(pauses[1], "An IGM with this name is already installed")) << pauses[1];
    EXPECT_TRUE(Holds(pauses[2], "** Found a copy and removed it **")) << pauses[2];
    // The other line stays, rewritten with CR LF as every line of the copy is.
    EXPECT_EQ(sc.List(2), c.kept.empty() ? "<missing>" : "`2A|A.EXE\r\n");
  }
}

// A memo's planet outside the file's planets is offered within them.
TEST(Install, AMemoPlanetOutsideThePlanetsIsOfferedInRange) {
  const struct {
    int memo;
    int offered;
  } cases[] = {{0, 1}, {-3, 1}, {50, 5}, {5, 5}};
  for (const auto& c : cases) {
    Scenario sc;
    sc.MakeGame(NamedPlanets(5));
    WithMemo(sc, c.memo);
    EXPECT_EQ(sc.Run("i<Enter>nq"), 0);
    EXPECT_TRUE(Holds(sc.WaitingWith("Your choice"), "  Install to planet #" +
                                                         std::to_string(c.offered) + "?  (Planet " +
                                                         std::to_string(c.offered) + ")"))
        << c.memo;
  }
}

TEST(Install, NevermindWritesNothing) {
  Scenario sc;
  sc.MakeGame(NamedPlanets(5));
  EXPECT_EQ(sc.Run(Cat({"i", sc.TypeGameDir(), "nq"})), 0);
  EXPECT_TRUE(std::filesystem::is_empty(sc.GameHost("MAIL")));
  EXPECT_EQ(sc.Memo(), "<missing>");
  EXPECT_TRUE(sc.Pauses().empty()) << "straight back to the menu";
}

// One typing mode for every field of the run: overwrite chosen in the directory field is
// still on at the planet prompt.
TEST(Install, TheTypingModeCarriesOverToTheNextField) {
  Scenario sc;
  sc.MakeGame(NamedPlanets(5));
  EXPECT_EQ(sc.Run(Cat({"i<BS><Ins>", sc.GameDos(), "<Enter>d0<Enter>q"})), 0);
  const platform::Screen* prompt = nullptr;
  for (const platform::Screen& s : sc.backend.waits)
    if (Holds(TextOf(s), "my friend?")) prompt = &s;
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->look, platform::CursorLook::Block);
}

TEST(Install, BigPlanetNumbersAreGrouped) {
  Scenario sc;
  sc.MakeGame(NamedPlanets(1234));
  EXPECT_EQ(sc.Run(Cat({"i", sc.TypeGameDir(), "d<Enter>nq"})), 0);
  EXPECT_TRUE(Holds(sc.WaitingWith("my friend?"), "(1 to 1,234, 0 to abort) : 2"));
}

// A full disk while the line goes in: the list stays as it was, nothing is said to be
// installed, the memo is not touched, and the exit code is the disk write error. Also where
// the list's last line lacks its line end: that goes in with the line, or not at all.
TEST(Install, AFullDiskDuringTheAppend) {
  const std::string full = Others(3);
  for (const std::string& list : {full, full.substr(0, full.size() - 2)}) {
    Scenario sc;
    sc.MakeGame(NamedPlanets(3));
    WithMemo(sc, 2);
    sc.WriteList(2, list);
    const std::string memo = sc.Memo();
    auto code = sc.RunInChild(
        kInstallOffered, Scenario::ChildOptions::FullDisk(static_cast<long>(list.size()) + 20));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 101);
    EXPECT_TRUE(
        Holds(sc.ChildScreen(), "Runtime error 101 at " + Upper(sc.GameDos()) + "MAIL\\IGM2.DAT."))
        << sc.ChildScreen();
    EXPECT_FALSE(Holds(sc.ChildScreen(), "WORLD INSTALLED."));
    EXPECT_EQ(sc.List(2), list);
    EXPECT_EQ(sc.Memo(), memo);
  }
}

// The memo cannot be written past the line: the line stays, the old memo stays whole, and
// no temporary file is left beside it.
TEST(Install, AFullDiskAtTheMemo) {
  Scenario sc;
  sc.MakeGame(NamedPlanets(3));
  WithMemo(sc, 2);
  const std::string memo = sc.Memo();
  auto code = sc.RunInChild(kInstallOffered, Scenario::ChildOptions::FullDisk(8));
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 101) << sc.ChildScreen();
  EXPECT_EQ(sc.Memo(), memo);
  EXPECT_TRUE(sc.MemoTemporaries().empty());
}

}  // namespace
