// The install dialogue, run whole through the scenario harness.

#include <gtest/gtest.h>

#include <string>

#include "support/scenario.h"

namespace {

using testing_support::NamedPlanets;
using testing_support::Scenario;
using testing_support::TestPlanet;
using testing_support::TextOf;

constexpr auto npos = std::string::npos;

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

TEST(Install, OfferedPlanetTakenWithEnter) {
  Scenario sc;
  auto planets = NamedPlanets(5);
  planets[1].name = "`%New `9Haven";
  sc.MakeGame(planets);
  EXPECT_EQ(sc.Run("i" + sc.TypeGameDir() + "<Enter><Enter>q"), 0);

  ASSERT_EQ(sc.Pauses().size(), 1u);
  const std::string shown = sc.Pauses()[0];
  const std::string expected =
      "  Yes master? [I] :\n"
      "\n"
      "  Please specify which directory ORBITS.DAT is in.\n"
      "  Directory : " + sc.GameDos() + "\n"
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

}  // namespace
