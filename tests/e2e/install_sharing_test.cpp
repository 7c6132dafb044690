// The installer while the game's programs (orbits-sim hold) keep its files open.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "harness/other_process.h"
#include "harness/scenario.h"
#include "harness/scenario_text.h"

namespace {

using testing_support::HeldFile;
using testing_support::Holds;
using testing_support::NamedPlanets;
using testing_support::Scenario;
using testing_support::Upper;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Access and sharing bytes of the DOS open, as the game's programs use them.
constexpr char kWriteDenyNone[] = "0x41";
constexpr char kReadDenyAll[] = "0x10";
constexpr char kReadWriteDenyAll[] = "0x12";
constexpr char kReadDenyNone[] = "0x40";
constexpr char kCompatReadWrite[] = "0x02";
constexpr char kCompatRead[] = "0x00";

struct Game {
  explicit Game(Scenario::Time time = Scenario::Time::kFake) : sc(time) {
    sc.MakeGame(NamedPlanets(3));
    sc.WriteMemo(sc.GameDos() + "\r\n2\r\n");
  }
  std::string Orbits() const { return sc.GameHost("ORBITS.DAT"); }
  Scenario sc;
};

// A writer that lets go within the wait: the record read waits for it, without a word.
TEST(InstallSharing, PlanetFileHeldForWritingWhileTheInstallIsConfirmed) {
  Game g(Scenario::Time::kReal);
  HeldFile holder(g.Orbits(), kWriteDenyNone, 2);
  ASSERT_TRUE(holder.Holding());
  const auto start = Clock::now();
  EXPECT_EQ(g.sc.Run("i<Enter><Enter><Enter>q"), 0);
  EXPECT_GE(SecondsSince(start), 1.0) << "it waited for the writer";
  EXPECT_EQ(g.sc.List(2), g.sc.ModuleLine());
  EXPECT_FALSE(Holds(g.sc.ScreenText(), "Halting"));
  EXPECT_EQ(g.sc.ErrorLog(), "<missing>");
}

// A writer that outlasts the ten seconds (in fake time here): halted, nothing written.
TEST(InstallSharing, PlanetFileHeldForWritingTooLong) {
  Game g;
  HeldFile holder(g.Orbits(), kWriteDenyNone, 12);
  ASSERT_TRUE(holder.Holding());
  EXPECT_EQ(g.sc.Run("i<Enter><Enter>"), 0);
  const int y = g.sc.con.CursorY();
  EXPECT_EQ(g.sc.RowText(y - 2), "An error occurred reading Orbit.dat!");
  EXPECT_EQ(g.sc.RowText(y - 1), "Halting!!!");
  const platform::TimeOfDay t = g.sc.fake_clock.Now();
  EXPECT_EQ(t.minute * 60 + t.second, 7 * 60 + 10) << "gave up after ten seconds";
  EXPECT_FALSE(g.sc.ListExists(2));
  EXPECT_EQ(g.sc.Memo(), g.sc.GameDos() + "\r\n2\r\n");
}

// A holder that excludes readers also hides the file from the directory check, so it
// starts between the check and the pass.
int CheckThenHoldThenPass(Game& g, int hold_seconds, int* planets) {
  g.sc.AddKeys("<Enter>");
  std::unique_ptr<HeldFile> holder;
  return g.sc.Call([&](app::Installer& in) {
    ASSERT_TRUE(in.CheckGameDir());
    holder = std::make_unique<HeldFile>(g.Orbits(), kReadDenyAll, hold_seconds);
    ASSERT_TRUE(holder->Holding());
    in.Planets().LoadPlanetTable(in.GameDir());
    *planets = in.Planets().PlanetCount();
  });
}

TEST(InstallSharing, PlanetFileHeldDenyAllBriefly) {
  Game g(Scenario::Time::kReal);
  int planets = 0;
  const auto start = Clock::now();
  EXPECT_EQ(CheckThenHoldThenPass(g, 1, &planets), -1);
  EXPECT_EQ(planets, 3);
  EXPECT_GE(SecondsSince(start), 0.5);
  EXPECT_EQ(g.sc.ErrorLog(), "<missing>");
}

TEST(InstallSharing, PlanetFileHeldDenyAllPastThePass) {
  Game g;
  int planets = 0;
  EXPECT_EQ(CheckThenHoldThenPass(g, 5, &planets), 0);
  const std::string message = "  ERROR 5 with file RESETTING ORBITS.DAT File access denied";
  EXPECT_EQ(g.sc.RowText(g.sc.con.CursorY() - 1), message) << g.sc.ScreenText();
  EXPECT_EQ(g.sc.ErrorLog(), "3:07 PM ON 11-05  " + message + "\r\n");
  const platform::TimeOfDay t = g.sc.fake_clock.Now();
  EXPECT_EQ(t.minute * 60 + t.second, 7 * 60 + 3) << "after three seconds";
}

// The game holds the list so that no one else may open it: the list is not created over.
// One that a test of it may open, but not the reading's compatibility open, ends with
// that open's refusal. One that only the test may not open (a game program reading it in
// compatibility mode, which mixes with nothing but that mode) is held as it was, though
// the reading's own open would pass it.
TEST(InstallSharing, ListHeldByTheGameDuringAnInstall) {
  const struct {
    const char* mode;
    int code;
  } cases[] = {
      {kCompatReadWrite, 103}, {kReadWriteDenyAll, 103}, {kReadDenyNone, 5}, {kCompatRead, 103}};
  for (const auto& [mode, code] : cases) {
    Game g;
    const std::string list = "`2Other|OTHER.EXE\r\n";
    g.sc.WriteList(2, list);
    HeldFile holder(g.sc.GameHost("MAIL/IGM2.DAT"), mode);
    ASSERT_TRUE(holder.Holding()) << mode;
    EXPECT_EQ(g.sc.Run("i<Enter><Enter>"), code) << mode;
    EXPECT_TRUE(Holds(g.sc.ScreenText(), "Runtime error " + std::to_string(code) + " at " +
                                             Upper(g.sc.GameDos()) + "MAIL\\IGM2.DAT."))
        << mode << g.sc.ScreenText();
    holder.Release();
    EXPECT_EQ(g.sc.List(2), list) << mode;
    EXPECT_EQ(g.sc.Memo(), g.sc.GameDos() + "\r\n2\r\n") << mode;
  }
}

// The game has the list open: in a sharing mode the plain open is refused; in
// compatibility mode (as the game's own programs open it) the copy is made, but the list is
// not replaced under the game and the copy goes again. Either way the list is whole, and a
// held list is never taken for a missing one.
TEST(InstallSharing, ListHeldByTheGameDuringAnUninstall) {
  for (const char* mode : {kCompatReadWrite, kReadDenyNone, kReadWriteDenyAll}) {
    for (const bool only_ours : {false, true}) {
      Game g;
      const std::string list =
          only_ours ? g.sc.ModuleLine() : "`2Other|OTHER.EXE\r\n" + g.sc.ModuleLine();
      g.sc.WriteList(2, list);
      HeldFile holder(g.sc.GameHost("MAIL/IGM2.DAT"), mode);
      ASSERT_TRUE(holder.Holding()) << mode;
      EXPECT_EQ(g.sc.Run("u<Enter><Enter><Enter>"), 5) << mode;
      holder.Release();
      EXPECT_TRUE(Holds(g.sc.ScreenText(),
                        "Runtime error 5 at " + Upper(g.sc.GameDos()) + "MAIL\\IGM2.DAT."))
          << mode << g.sc.ScreenText();
      EXPECT_FALSE(Holds(g.sc.ScreenText(), "Found a copy")) << mode;
      EXPECT_EQ(g.sc.List(2), list) << mode;
      EXPECT_FALSE(g.sc.ListExists(2, ".BAK")) << mode;
    }
  }
}

}  // namespace
