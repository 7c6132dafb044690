// The installer's install and uninstall while a game node under dosemu2 or DOSBox-X (the
// peers, separate processes doing what each emulator does) holds the game's files.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "emulators/emulator_hook.h"
#include "emulators/emulator_share.h"
#include "harness/background_process.h"
#include "harness/run_process.h"
#include "harness/scenario.h"
#include "harness/scenario_text.h"

namespace {

using testing_support::BackgroundProcess;
using testing_support::BuiltProgram;
using testing_support::Holds;
using testing_support::NamedPlanets;
using testing_support::Scenario;
using testing_support::Upper;

struct Emulator {
  const char* name;
  bool dosemu2;
};
void PrintTo(const Emulator& e, std::ostream* os) {
  *os << e.name;
}

class InstallUnderEmulator : public testing::TestWithParam<Emulator> {
 protected:
  InstallUnderEmulator() {
    sc.MakeGame(NamedPlanets(3));
    sc.WriteMemo(sc.GameDos() + "\r\n2\r\n");
    sc.root.MakeDir("locks");
    platform::dos::EmulatorSettings settings;
    settings.dosemu2 = GetParam().dosemu2;
    settings.dosbox_x = !GetParam().dosemu2;
    settings.dosemu2_roots = {sc.root / "locks"};
    EXPECT_TRUE(sc.dos.SetClaimHook(platform::dos::MakeEmulatorHook(settings)));
  }

  // A node holding `host_path` open in `mode`, ready once it says so.
  std::unique_ptr<BackgroundProcess> Node(const std::string& host_path, const char* mode) {
    auto node = std::make_unique<BackgroundProcess>(
        GetParam().dosemu2
            ? std::vector<std::string>{BuiltProgram("dosemu2-peer"), sc.root / "locks", "open",
                                       host_path, mode, "30"}
            : std::vector<std::string>{BuiltProgram("dosboxx-peer"), "open", host_path, mode,
                                       "30"});
    EXPECT_EQ(node->FirstLine(), "holding\n") << mode;
    return node;
  }

  Scenario sc;
  const std::string other = "`2Other|OTHER.EXE\r\n";
};

// The node reads the list and denies writing: the install ends with a run-time error and the
// list keeps its lines. The plain read that counts the lines (in compatibility mode) gets
// through: dosemu2 lets a compatibility reader in beside a reader that denies only writing,
// as DOS 7 does, and DOSBox-X's byte cannot tell it from a deny-none one. The append's open
// is what is refused (103, as for any failed open of the list).
TEST_P(InstallUnderEmulator, ListHeldDenyWriteDuringAnInstall) {
  sc.WriteList(2, other);
  auto node = Node(sc.GameHost("MAIL/IGM2.DAT"), "0x20");
  EXPECT_EQ(sc.Run("i<Enter><Enter>"), 103);
  EXPECT_TRUE(
      Holds(sc.ScreenText(), "Runtime error 103 at " + Upper(sc.GameDos()) + "MAIL\\IGM2.DAT."))
      << sc.ScreenText();
  EXPECT_FALSE(Holds(sc.ScreenText(), "INSTALLED"));
  node->Kill();
  EXPECT_EQ(sc.List(2), other);
  EXPECT_EQ(sc.Memo(), sc.GameDos() + "\r\n2\r\n");
}

// The same hold during an uninstall: the list is neither read past the node's denial nor
// replaced under it; no copy stays behind, and "Found a copy" is never shown.
TEST_P(InstallUnderEmulator, ListHeldDenyWriteDuringAnUninstall) {
  const std::string list = other + sc.ModuleLine();
  sc.WriteList(2, list);
  auto node = Node(sc.GameHost("MAIL/IGM2.DAT"), "0x20");
  EXPECT_EQ(sc.Run("u<Enter><Enter><Enter>"), 5);
  EXPECT_TRUE(
      Holds(sc.ScreenText(), "Runtime error 5 at " + Upper(sc.GameDos()) + "MAIL\\IGM2.DAT."))
      << sc.ScreenText();
  EXPECT_FALSE(Holds(sc.ScreenText(), "Found a copy"));
  node->Kill();
  EXPECT_EQ(sc.List(2), list);
  EXPECT_FALSE(sc.ListExists(2, ".BAK"));
}

// Once the node is gone (killed outright), the install goes through.
TEST_P(InstallUnderEmulator, KilledNodeLeavesNothingThatBlocks) {
  sc.WriteList(2, other);
  auto node = Node(sc.GameHost("MAIL/IGM2.DAT"), "0x20");
  node->Kill();
  EXPECT_EQ(sc.Run("i<Enter><Enter><Enter>q"), 0) << sc.ScreenText();
  EXPECT_EQ(sc.List(2), other + sc.ModuleLine());
}

INSTANTIATE_TEST_SUITE_P(Emulators, InstallUnderEmulator,
                         testing::Values(Emulator{"dosemu2", true}, Emulator{"dosbox_x", false}),
                         [](const testing::TestParamInfo<Emulator>& info) {
                           return std::string(info.param.name);
                         });

// A dosemu2 node writes the planet file and denies no one: the pass reads it, but the
// chosen planet's record (read, deny write) waits the ten seconds and the install halts,
// writing nothing (in fake time).
TEST(InstallUnderDosemu2, PlanetFileHeldForWritingTooLong) {
  Scenario sc;
  sc.MakeGame(NamedPlanets(3));
  sc.WriteMemo(sc.GameDos() + "\r\n2\r\n");
  sc.root.MakeDir("locks");
  platform::dos::EmulatorSettings settings;
  settings.dosbox_x = false;
  settings.dosemu2_roots = {sc.root / "locks"};
  ASSERT_TRUE(sc.dos.SetClaimHook(platform::dos::MakeEmulatorHook(settings)));
  BackgroundProcess node({BuiltProgram("dosemu2-peer"), sc.root / "locks", "open",
                          sc.GameHost("ORBITS.DAT"), "0x41", "30"});
  ASSERT_EQ(node.FirstLine(), "holding\n");
  EXPECT_EQ(sc.Run("i<Enter><Enter>"), 0);
  const int y = sc.con.CursorY();
  EXPECT_EQ(sc.RowText(y - 2), "An error occurred reading Orbit.dat!") << sc.ScreenText();
  EXPECT_EQ(sc.RowText(y - 1), "Halting!!!");
  const platform::TimeOfDay t = sc.fake_clock.Now();
  EXPECT_EQ(t.minute * 60 + t.second, 7 * 60 + 10) << "gave up after ten seconds";
  EXPECT_FALSE(sc.ListExists(2));
}

}  // namespace
