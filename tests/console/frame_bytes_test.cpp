// Bytes per frame against ncurses drawing the same cells into the same terminal type: the
// first menu, the menu drawn again after a dialogue (one that stays on the screen, and one
// that scrolled it), a full clear, one changed cell, and no change at all. Both are replayed
// in a terminal emulator to make sure they show the same thing.

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "app/installer.h"
#include "base/program_end.h"
#include "console/frame_writer.h"
#include "console/pens.h"
#include "console/term_caps.h"
#include "dos/dos.h"
#include "dos/dos_names.h"
#include "emulators/emulator_hook.h"
#include "harness/ncurses_yardstick.h"
#include "harness/scenario.h"
#include "harness/scratch_dir.h"
#include "harness/vterm_screen.h"

namespace {

using platform::Screen;
using testing_support::NcursesYardstick;
using testing_support::VtermScreen;

// The screens of a short session at each key wait: the menu, I, the directory field (Enter
// keeps the program's own directory, which has no ORBITS.DAT), the report and its pause,
// and the menu again.
std::vector<Screen> Session() {
  platform::FakeClock clock;
  platform::MemoryBackend keys{clock};
  testing_support::ScenarioBackend waits{keys, false};
  platform::Console con{waits, clock};
  platform::IoStatus io;
  runtime::Runtime rt{con, io};
  testing_support::ScratchDir home;
  platform::Dos dos{io, platform::dos::MakeEmulatorHook({})};
  app::Installer installer(rt, dos, io, platform::dos::DosStyle(home.path()) + "\\duskcfg");
  keys.AddChars("i\r q");
  try {
    installer.Run();
  } catch (const platform::ProgramEnd&) {
  }
  return waits.waits;
}

// The screens of one whole install at its last key waits: the planet question, the pause
// after "WORLD INSTALLED." (the report scrolled the screen up), and the menu again.
std::vector<Screen> ScrollingInstall() {
  testing_support::Scenario run;
  run.MakeGame(testing_support::NamedPlanets(5));
  // Built by appending: GCC 12 misreads "I" + a string at -O3.
  std::string keys(1, 'I');
  keys += run.TypeGameDir();
  keys += "Y Q";
  run.Run(keys);
  const auto& waits = run.backend.waits;
  std::size_t again = 2;
  while (again < waits.size() &&
         testing_support::RowOf(waits[again], waits[again].cursor_y).find("Yes master?") ==
             std::string::npos)
    ++again;
  std::vector<Screen> out;
  if (again < waits.size())
    out.assign(waits.begin() + static_cast<long>(again) - 2,
               waits.begin() + static_cast<long>(again) + 1);
  return out;
}

// What a person sees in each cell: the glyph, its colours (only the background of a blank).
void ExpectSameLook(const VtermScreen& ours, const VtermScreen& theirs) {
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      auto a = ours.At(col, row);
      auto b = theirs.At(col, row);
      SCOPED_TRACE(std::to_string(col) + "," + std::to_string(row));
      ASSERT_EQ(a.ch, b.ch);
      ASSERT_EQ(a.bg, b.bg);
      if (a.ch != U' ') {
        ASSERT_EQ(a.fg, b.fg);
        ASSERT_EQ(a.bold, b.bold);
        ASSERT_EQ(a.blink, b.blink);
      }
    }
  EXPECT_EQ(ours.CursorCol(), theirs.CursorCol());
  EXPECT_EQ(ours.CursorRow(), theirs.CursorRow());
}

TEST(FrameBytes, NoFrameIsLargerThanNcursesSends) {
  const std::vector<Screen> shots = Session();
  ASSERT_EQ(shots.size(), 4u);
  // The menu again looks as it did, though its blanks were cleared in another TextAttr.
  EXPECT_NE(shots[3].cells, shots[0].cells);
  const platform::Pens pens;
  for (std::size_t i = 0; i < shots[0].cells.size(); ++i)
    ASSERT_TRUE(pens.LookSame(shots[3].cells[i], shots[0].cells[i])) << i;
  // The first menu's cells under the later one's cursor: cleared otherwise, looking the same.
  Screen same_menu = shots[3];
  same_menu.cells = shots[0].cells;
  Screen one_cell = same_menu;
  one_cell.at(3, 5) = {'*', 0x0C};

  for (const char* term : {"xterm-256color", "tmux-256color", "screen-256color", "screen"}) {
    SCOPED_TRACE(term);
    platform::FrameWriter fw(platform::LookUpTerminal(term));
    NcursesYardstick nc(term);
    VtermScreen vt_ours(80, 25), vt_theirs(80, 25);
    const struct {
      const char* name;
      const Screen& screen;
    } frames[] = {{"first menu", shots[0]},
                  {"directory field", shots[1]},
                  {"report and pause", shots[2]},
                  {"menu again after I", shots[3]},
                  {"the same menu, cleared otherwise", same_menu},
                  {"one cell", one_cell},
                  {"unchanged", one_cell}};
    bool first = true;
    for (const auto& f : frames) {
      SCOPED_TRACE(f.name);
      std::string ours = first ? fw.Begin() : std::string();
      ours += fw.Frame(f.screen, {});
      std::string theirs = nc.Frame(f.screen);
      first = false;
      vt_ours.Feed(ours);
      vt_theirs.Feed(theirs);
      ExpectSameLook(vt_ours, vt_theirs);
      EXPECT_LE(ours.size(), theirs.size());
      // A screen that only looks the same is no change either.
      if (&f.screen == &same_menu) {
        EXPECT_EQ(ours, "");
      }
      std::cout << term << ", " << f.name << ": " << ours.size() << " bytes (ncurses "
                << theirs.size() << ")\n";
    }
    EXPECT_EQ(fw.Frame(one_cell, {}), "");
  }
}

TEST(FrameBytes, AScrolledScreenAndAClearCostNoMoreThanWithNcurses) {
  const std::vector<Screen> shots = ScrollingInstall();
  ASSERT_EQ(shots.size(), 3u);
  // The pause really is the question's screen scrolled up, and the menu starts at the top.
  ASSERT_NE(testing_support::RowOf(shots[1], 25).find("[MORE]"), std::string::npos);
  ASSERT_EQ(testing_support::RowOf(shots[1], 1), testing_support::RowOf(shots[0], 5));
  ASSERT_NE(testing_support::RowOf(shots[2], 9).find("Yes master?"), std::string::npos);
  Screen cleared;
  for (auto& c : cleared.cells) c = {' ', 0x07};
  cleared.look = shots[2].look;
  Screen blue_tail = shots[2];
  for (int y = 6; y <= 25; ++y)
    for (int x = y == 6 ? 10 : 1; x <= 80; ++x) blue_tail.at(x, y) = {' ', 0x1F};

  for (const char* term : {"xterm-256color", "tmux-256color", "screen-256color", "screen"}) {
    SCOPED_TRACE(term);
    platform::FrameWriter fw(platform::LookUpTerminal(term));
    NcursesYardstick nc(term);
    VtermScreen vt_ours(80, 25), vt_theirs(80, 25);
    const struct {
      const char* name;
      const Screen& screen;
    } frames[] = {{"planet question", shots[0]},
                  {"pause after the report", shots[1]},
                  {"menu after a dialogue", shots[2]},
                  {"blank in blue from the middle", blue_tail},
                  {"full clear", cleared},
                  {"menu after a clear", shots[2]},
                  {"full clear again", cleared}};
    bool first = true;
    for (const auto& f : frames) {
      SCOPED_TRACE(f.name);
      std::string ours = first ? fw.Begin() : std::string();
      ours += fw.Frame(f.screen, {});
      std::string theirs = nc.Frame(f.screen);
      first = false;
      vt_ours.Feed(ours);
      vt_theirs.Feed(theirs);
      ExpectSameLook(vt_ours, vt_theirs);
      EXPECT_LE(ours.size(), theirs.size());
      EXPECT_EQ(vt_ours.lines_scrolled_off, 0);
      std::cout << term << ", " << f.name << ": " << ours.size() << " bytes (ncurses "
                << theirs.size() << ")\n";
    }
  }
}

}  // namespace
