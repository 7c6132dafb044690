// Bytes per frame against ncurses drawing the same cells into the same terminal type: the
// first menu, the menu drawn again after a dialogue, one changed cell, and no change at all.
// Both are replayed in a terminal emulator to make sure they show the same thing.

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "app/installer.h"
#include "platform/console/frame_writer.h"
#include "platform/console/pens.h"
#include "platform/console/term_caps.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"
#include "platform/program_end.h"
#include "support/ncurses_yardstick.h"
#include "support/scenario.h"
#include "support/scratch_dir.h"
#include "support/vterm_screen.h"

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
  platform::Runtime rt{con, io};
  testing_support::ScratchDir home;
  platform::Dos dos{io};
  app::Installer installer(rt, dos, io);
  installer.program_path = platform::dos::DosStyle(home.path()) + "\\duskcfg";
  keys.AddChars("i\r q");
  try {
    installer.Run();
  } catch (const platform::ProgramEnd&) {
  }
  return waits.waits;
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

}  // namespace
