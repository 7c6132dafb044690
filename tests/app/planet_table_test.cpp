// The planet data file: the full pass, the single record read, and how each ends when the
// file is not what it should be.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "harness/scenario.h"
#include "harness/scenario_text.h"

namespace {

using testing_support::Cat;
using testing_support::NamedPlanets;
using testing_support::PlanetFileBytes;
using testing_support::Scenario;
using testing_support::TestPlanet;

// The installer after its directory check and the full pass.
int Load(Scenario& sc, const std::function<void(app::Installer&)>& after = {}) {
  sc.AddKeys(sc.TypeGameDir());
  return sc.Call([&](app::Installer& in) {
    ASSERT_TRUE(in.CheckGameDir());
    in.Planets().LoadPlanetTable(in.GameDir());
    if (after) after(in);
  });
}

TEST(PlanetTable, NamesAndDeletedFlags) {
  Scenario sc;
  std::vector<TestPlanet> planets = NamedPlanets(4);
  planets[0].name = std::string(40, 'N');
  planets[2].deleted = true;
  planets[3].name = "";
  sc.MakeGame(planets);
  EXPECT_EQ(Load(sc,
                 [](app::Installer& in) {
                   EXPECT_EQ(in.Planets().PlanetCount(), 4);
                   EXPECT_EQ(in.Planets().PlanetName(1).str(), std::string(30, 'N')) << "cut to 30";
                   EXPECT_EQ(in.Planets().PlanetName(2).str(), "Planet 2");
                   EXPECT_TRUE(in.Planets().PlanetDeleted(3));
                   EXPECT_FALSE(in.Planets().PlanetDeleted(2));
                   EXPECT_EQ(in.Planets().PlanetName(4).str(), "");
                   // Nothing outside the file's planets is read, whatever the table held.
                   EXPECT_EQ(in.Planets().PlanetName(5).str(), "");
                   EXPECT_EQ(in.Planets().PlanetName(0).str(), "");
                   EXPECT_EQ(in.Planets().PlanetName(-3).str(), "");
                   EXPECT_FALSE(in.Planets().PlanetDeleted(5));
                 }),
            -1);
  EXPECT_EQ(sc.dos.OpenHandleCount(), 0u);
}

// The table holds 100 planets; a larger file is read that far and still counted whole.
TEST(PlanetTable, MoreThanAHundredPlanets) {
  Scenario sc;
  sc.MakeGame(NamedPlanets(103));
  EXPECT_EQ(Load(sc,
                 [](app::Installer& in) {
                   EXPECT_EQ(in.Planets().PlanetCount(), 103);
                   EXPECT_EQ(in.Planets().PlanetName(100).str(), "Planet 100");
                   EXPECT_EQ(in.Planets().PlanetName(101).str(), "");
                 }),
            -1);
}

// A file that gives out early: the read is retried for three seconds, then reported on the
// screen and in ERROR.LOG, and the program ends with 0.
TEST(PlanetTable, AnEmptyOrCutFileEndsThePass) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"two records and a part", PlanetFileBytes(NamedPlanets(2)) + std::string(100, 'x')},
  };
  for (const auto& c : cases) {
    Scenario sc;
    // Makes a game directory that passes the check. The planet file is then replaced by the row's
    // raw bytes, so the failure comes from the full pass.
    sc.MakeGame({});
    sc.root.Write("GAME/ORBITS.DAT", c.bytes);
    const int code = sc.Run(Cat({"i", sc.TypeGameDir()}));
    EXPECT_EQ(code, 0) << c.name;
    const std::string message = "  ERROR 100 with file READING ORBITS.DAT Disk read error";
    // The cursor rests on the row below the message.
    EXPECT_EQ(sc.RowText(sc.con.CursorY() - 1), message) << c.name << "\n" << sc.ScreenText();
    EXPECT_EQ(sc.ErrorLog(), "3:07 PM ON 11-05  " + message + "\r\n") << c.name;
    // The clock is the scenario's own. 7 * 60 + 3 is 423 seconds past the hour, three seconds into
    // the minute that the log line is stamped with.
    const platform::TimeOfDay t = sc.fake_clock.Now();
    EXPECT_EQ(t.minute * 60 + t.second, 7 * 60 + 3) << c.name << ": after three seconds";
    EXPECT_EQ(sc.dos.OpenHandleCount(), 0u) << c.name;
  }
}

TEST(PlanetTable, OneRecordRead) {
  Scenario sc;
  std::vector<TestPlanet> planets = NamedPlanets(3);
  planets[1].slots = {1, 0, 7};
  sc.MakeGame(planets);
  EXPECT_EQ(Load(sc,
                 [](app::Installer& in) {
                   in.Planets().ReadPlanetRecord(in.GameDir(), 2);
                   EXPECT_EQ(in.Planets().ChosenRecord()[0], 8);
                   EXPECT_EQ(in.Planets().ChosenRecord()[app::kSlotsOffset + 2], 7);
                   EXPECT_EQ(in.Planets().PlanetCount(), 3);
                 }),
            -1);
  EXPECT_EQ(sc.dos.OpenHandleCount(), 0u);
}

// Past the 4 GiB that a DOS position reaches, the file's whole records are still counted
// right, and the pass, which reads the first 100, reads them as in any other file.
TEST(PlanetTable, AFilePastFourGiB) {
  static constexpr std::int32_t kPlanets = (std::int64_t{1} << 32) / app::kRecordSize + 10;
  for (const std::uintmax_t part : {0, 100}) {
    Scenario sc;
    std::vector<TestPlanet> planets = NamedPlanets(3);
    planets[1].slots = {1, 0, 7};
    sc.MakeGame(planets);
    std::error_code error;  // sparse: nothing is written
    std::filesystem::resize_file(sc.GameHost("ORBITS.DAT"),
                                 std::uintmax_t{kPlanets} * app::kRecordSize + part, error);
    if (error) GTEST_SKIP() << "this file system takes no file past 4 GiB: " << error.message();
    EXPECT_EQ(Load(sc,
                   [](app::Installer& in) {
                     EXPECT_EQ(in.Planets().PlanetCount(), kPlanets);
                     EXPECT_EQ(in.Planets().PlanetName(3).str(), "Planet 3");
                     EXPECT_EQ(in.Planets().PlanetName(100).str(), "");
                     in.Planets().ReadPlanetRecord(in.GameDir(), 2);
                     EXPECT_EQ(in.Planets().ChosenRecord()[app::kSlotsOffset + 2], 7);
                     EXPECT_EQ(in.Planets().PlanetCount(), kPlanets);
                   }),
              -1)
        << part;
  }
}

TEST(PlanetTable, ARecordThatCannotBeReadHalts) {
  for (int planet : {4, 9, 0, -2}) {
    Scenario sc;
    sc.MakeGame(NamedPlanets(3));
    EXPECT_EQ(
        Load(sc, [&](app::Installer& in) { in.Planets().ReadPlanetRecord(in.GameDir(), planet); }),
        0)
        << planet;
    const int y = sc.con.CursorY();
    EXPECT_EQ(sc.RowText(y - 2), "An error occurred reading Orbit.dat!") << planet;
    EXPECT_EQ(sc.RowText(y - 1), "Halting!!!") << planet;
    EXPECT_EQ(sc.dos.OpenHandleCount(), 0u) << planet;
    EXPECT_EQ(sc.ErrorLog(), "<missing>");
  }
}

TEST(PlanetTable, APlanetFileGoneBeforeTheRecordReadHalts) {
  Scenario sc;
  sc.MakeGame(NamedPlanets(3));
  EXPECT_EQ(Load(sc,
                 [&](app::Installer& in) {
                   sc.root.Write("GAME/ORBITS.DAT", "");
                   std::filesystem::remove(sc.GameHost("ORBITS.DAT"));
                   in.Planets().ReadPlanetRecord(in.GameDir(), 1);
                 }),
            0);
  const int y = sc.con.CursorY();
  EXPECT_EQ(sc.RowText(y - 2), "Orbits.dat not found!  Re unzip ORBT200.ZIP!  This file is in it.");
  EXPECT_EQ(sc.RowText(y - 1), "Halting!");
}

}  // namespace
