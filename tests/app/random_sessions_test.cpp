// Random sessions on a real game directory: whatever the keys, the game's lists keep every
// other module's line in its order, hold our line at most once, and no copy or probe file is
// left behind; the run ends by a way the program knows.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/installer.h"
#include "harness/scenario.h"

namespace {

using testing_support::NamedPlanets;
using testing_support::Scenario;

std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> out;
  std::string line;
  for (char c : bytes) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

TEST(RandomSessions, ListsKeepOtherModulesWhole) {
  // Keys a sysop presses here, weighted toward the dialogues' answers.
  const std::vector<std::string> keys = {
      "i", "u", "y", "d",    "n",     "<Enter>", "<Enter>", "<Enter>", "1", "2",
      "3", "0", "9", "<BS>", "<Esc>", "<Ins>",   "<Del>",   "<Left>",  "x", "Q"};
  std::mt19937 rng(1122);
  for (int round = 0; round < 200; ++round) {
    Scenario sc;
    auto planets = NamedPlanets(3);
    planets[2].slots = {1, 1, 1, 1, 1, 1};
    sc.MakeGame(planets);
    sc.WriteMemo(sc.GameDos() + "\r\n" + std::to_string(round % 4) + "\r\n");
    const std::vector<std::string> others = {"`2A|A.EXE", "`3B|B.EXE", "`4C|C.EXE"};
    sc.WriteList(1, others[0] + "\r\n" + sc.ModuleLine() + others[1] + "\r\n");
    sc.WriteList(3, others[2]);  // no final line end
    // Most sessions begin with a dialogue, so that installs and uninstalls really happen.
    std::string script = round % 5 == 0 ? "" : round % 2 == 0 ? "i<Enter>" : "u<Enter>";
    const int n = 5 + static_cast<int>(rng() % 40);
    for (int k = 0; k < n; ++k) script += keys[rng() % keys.size()];

    const int code = sc.Run(script);
    EXPECT_TRUE(code == 0 || code == 255) << "round " << round << " " << script << "\n"
                                          << sc.ScreenText();
    const std::vector<std::vector<std::string>> kept = {{others[0], others[1]}, {}, {others[2]}};
    const std::string ours = sc.ModuleLine().substr(0, sc.ModuleLine().size() - 2);
    for (int p = 1; p <= 3; ++p) {
      std::vector<std::string> theirs;
      int mine = 0;
      if (sc.ListExists(p)) {
        for (const std::string& l : Lines(sc.List(p))) {
          if (l == ours) {
            ++mine;
          } else {
            theirs.push_back(l);
          }
        }
      }
      EXPECT_EQ(theirs, kept[static_cast<std::size_t>(p - 1)])
          << "round " << round << " planet " << p << " " << script;
      EXPECT_LE(mine, 1) << "round " << round << " planet " << p;
      EXPECT_FALSE(sc.ListExists(p, ".BAK")) << "round " << round;
    }
    EXPECT_FALSE(sc.root.Exists("GAME/MAIL/TEST.TST")) << "round " << round;
    EXPECT_TRUE(sc.MemoTemporaries().empty()) << "round " << round;
    EXPECT_EQ(sc.dos.OpenHandleCount(), 0u) << "round " << round;
  }
}

}  // namespace
