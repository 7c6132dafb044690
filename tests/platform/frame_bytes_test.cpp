// Bytes per frame against ncurses drawing the same cells into the same terminal type: the
// first menu, the menu drawn again after a dialogue, one changed cell, and no change at all.
// Both are replayed in a terminal emulator to make sure they show the same thing.

#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "app/installer.h"
#include "platform/console/frame_writer.h"
#include "platform/console/term_caps.h"
#include "platform/program_end.h"
#include "support/ncurses_yardstick.h"
#include "support/snapshot_backend.h"
#include "support/vterm_screen.h"

namespace {

using platform::Screen;
using testing_support::NcursesYardstick;
using testing_support::VtermScreen;

// The main menu as the installer draws it, at its first key wait.
Screen Menu() {
  testing_support::SnapshotFixture f;
  f.keys.AddChars("q");
  app::Installer installer(f.rt);
  try {
    installer.Run();
  } catch (const platform::ProgramEnd&) {
  }
  return f.Shots().front();
}

bool Blank(std::uint8_t ch) {
  return ch == ' ' || ch == 0 || ch == 0xFF;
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
  const Screen menu = Menu();
  // The menu drawn again after a dialogue: cleared in another TextAttr, the same text.
  Screen again = menu;
  for (auto& cell : again.cells)
    if (Blank(cell.ch)) cell.attr = static_cast<std::uint8_t>((cell.attr & 0x70) | 0x0E);
  Screen one_cell = again;
  one_cell.at(3, 5) = {'*', 0x0C};

  for (const char* term : {"xterm-256color", "tmux-256color", "screen-256color", "screen"}) {
    SCOPED_TRACE(term);
    platform::FrameWriter fw(platform::LookUpTerminal(term));
    NcursesYardstick nc(term);
    VtermScreen vt_ours(80, 25), vt_theirs(80, 25);
    const struct {
      const char* name;
      const Screen& screen;
    } frames[] = {{"first menu", menu},
                  {"menu again", again},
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
      std::cout << term << ", " << f.name << ": " << ours.size() << " bytes (ncurses "
                << theirs.size() << ")\n";
    }
    EXPECT_EQ(fw.Frame(one_cell, {}), "");
  }
}

}  // namespace
