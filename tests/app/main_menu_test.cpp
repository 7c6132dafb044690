/*
 * Drives the installer's main menu with queued keys on a test console, then checks the text,
 * colours, cursor and exit code left behind. MenuFixture adds a scratch home directory, a Dos and
 * an Installer to the console fixture. A test queues its keys first, runs the session, and reads
 * the screen afterwards, so the keys have to carry the session to its end. The dialogue test calls
 * StartUp and MainMenu itself to count the returns to the menu; the others go through Run.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/installer.h"
#include "dos/dos.h"
#include "dos/dos_names.h"
#include "emulators/emulator_hook.h"
#include "harness/console_fixture.h"
#include "harness/scratch_dir.h"

namespace {

using testing_support::ConsoleFixture;

struct Run {
  int width;
  std::uint8_t attr;
};

// Spreads the runs into one attribute per cell: {{2, 0x0F}, {1, 0x09}} becomes 0F 0F 09.
std::vector<std::uint8_t> Attrs(std::initializer_list<Run> runs) {
  std::vector<std::uint8_t> out;
  for (const Run& r : runs) out.insert(out.end(), static_cast<std::size_t>(r.width), r.attr);
  return out;
}

// Members are built in the order they stand here. The installer's initialiser uses home and dos,
// so both must stay above it.
struct MenuFixture : ConsoleFixture {
  testing_support::ScratchDir home;
  platform::Dos dos{io, platform::dos::MakeEmulatorHook({})};
  app::Installer installer{rt, dos, io, platform::dos::DosStyle(home.path()) + "\\duskcfg"};
  int RunWith(const char* keys) {
    // The parameter hides the fixture's key queue of the same name, hence this->.
    this->keys.AddChars(keys);
    return ExitCode([&] { return installer.Run(); });
  }
};

TEST(MainMenu, EveryCellOfTheMenu) {
  MenuFixture f;
  EXPECT_EQ(f.RunWith("q"), 0);

  // 21 + 36 + 21 makes 78 columns, so the band stops two cells short of the edge and those keep
  // 0x07.
  const std::string band =
      std::string(21, ' ') + " Dusk's Satellite Installer & Such  " + std::string(21, ' ');
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> rows = {
      {"", Attrs({{80, 0x07}})},
      {"", Attrs({{80, 0x07}})},
      {band, Attrs({{22, 0x17},
                    {1, 0x1F},
                    {1, 0x17},
                    {1, 0x19},
                    {10, 0x1B},
                    {1, 0x19},
                    {1, 0x17},
                    {20 + 21, 0x1F},
                    {2, 0x07}})},
      {"", Attrs({{80, 0x07}})},
      {"  (I)install Dusk's Satellite", Attrs({{2, 0x0F},
                                               {1, 0x09},
                                               {1, 0x0B},
                                               {9, 0x09},
                                               {1, 0x0F},
                                               {1, 0x07},
                                               {1, 0x09},
                                               {10, 0x0B},
                                               {1, 0x09},
                                               {1, 0x07},
                                               {1, 0x0F},
                                               {51, 0x07}})},
      {"  (U)ninstall Dusk's Satellite", Attrs({{2, 0x0F},
                                                {1, 0x09},
                                                {1, 0x0B},
                                                {10, 0x09},
                                                {1, 0x0F},
                                                {1, 0x07},
                                                {1, 0x09},
                                                {10, 0x0B},
                                                {1, 0x09},
                                                {1, 0x07},
                                                {1, 0x0F},
                                                {50, 0x07}})},
      {"  (Q)uit", Attrs({{2, 0x0F}, {1, 0x09}, {1, 0x0B}, {4, 0x09}, {72, 0x07}})},
      {"", Attrs({{80, 0x07}})},
      {"  Yes master? [I] : ", Attrs({{15, 0x09}, {1, 0x0B}, {4, 0x09}, {60, 0x07}})},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    int y = static_cast<int>(i) + 1;
    std::string text = rows[i].first;
    text.resize(80, ' ');
    EXPECT_EQ(f.Row(y), text) << "row " << y;
    // Stops the test when a row's widths do not add up to 80, before the loop below indexes past
    // the end.
    ASSERT_EQ(rows[i].second.size(), 80u) << "row " << y;
    for (int x = 1; x <= 80; ++x)
      EXPECT_EQ(f.Attr(x, y), rows[i].second[static_cast<std::size_t>(x - 1)])
          << "row " << y << " column " << x;
  }
}

TEST(MainMenu, FarewellAfterQuit) {
  // The last literal is split because \x1b would otherwise take the 7 as another hex digit. Its x,
  // Esc and 7 must leave the menu waiting until Q.
  for (const char* keys : {"q", "Q",
                           "x\x1b"
                           "7Q"}) {
    MenuFixture f;
    EXPECT_EQ(f.RunWith(keys), 0) << keys;
    EXPECT_EQ(f.RowText(9), "  Yes master? [I] :") << "no echo of the key";
    EXPECT_EQ(f.RowText(10), "");
    EXPECT_EQ(f.RowText(11), "  Buh-bye.");
    EXPECT_EQ(f.Attr(3, 11), 0x09);
    EXPECT_EQ(f.RowText(12), "");
    EXPECT_EQ(f.con.CursorX(), 1);
    EXPECT_EQ(f.con.CursorY(), 13);
    EXPECT_EQ(f.installer.MenuKey(), 'Q');
    EXPECT_EQ(f.con.Model().look, platform::CursorLook::Underline) << "the normal cursor is back";
  }
}

// Each dialogue here finds no game in the home directory, pauses, and gives the menu back.
TEST(MainMenu, InstallAndUninstallComeBackToTheMenu) {
  // The first key picks the dialogue, and a bare Enter takes the [I] offered. Two Enters then
  // answer the directory question and the pause, and q quits.
  for (const char* keys : {"i\r\rq", "I\r\rq", "\r\r\rq", "u\r\rq", "U\r\rq"}) {
    MenuFixture f;
    f.keys.AddChars(keys);
    int shown = 0;
    EXPECT_EQ(f.ExitCode([&] {
      f.installer.StartUp();
      while (f.installer.MainMenu()) ++shown;
    }),
              -1)
        << keys;
    // MainMenu returns true after the dialogue and false for q, which is not counted, so one
    // dialogue gives 1.
    EXPECT_EQ(shown, 1) << keys;
    EXPECT_EQ(f.installer.MenuKey(), 'Q') << keys;
    EXPECT_EQ(f.RowText(9), "  Yes master? [I] :") << keys;  // drawn afresh
  }
}

TEST(MainMenu, PageDownQuitsAndCtrlBreakEndsWith255) {
  MenuFixture f;
  f.keys.AddExtended(81);
  EXPECT_EQ(f.ExitCode([&] { return f.installer.Run(); }), 0);

  // A fresh fixture gives an empty screen, so row 9 is again the prompt, now with ^C after it.
  MenuFixture g;
  g.keys.AddKey(platform::Key::Break());
  EXPECT_EQ(g.ExitCode([&] { return g.installer.Run(); }), 255);
  EXPECT_EQ(g.RowText(9), "  Yes master? [I] : ^C");
}

}  // namespace
