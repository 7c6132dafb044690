#include "input/cursor_shape.h"

#include <gtest/gtest.h>

#include "support/console_fixture.h"

namespace {

using input::AdapterKind;
using platform::CursorLook;
using platform::VideoBios;
using testing_support::ConsoleFixture;

struct ShapeCase {
  const char* name;
  VideoBios bios;
  AdapterKind kind;
  int height;
  int underline_start, underline_end, block_start, block_end;
};

// The font height only counts where an EGA BIOS answers; without one the adapter decides.
const ShapeCase kShapes[] = {
    {"colour, no EGA", {false, false, 2, 16}, AdapterKind::ColourAdapter, 8, 6, 7, 1, 7},
    {"colour 40 cols, no EGA", {false, false, 1, 14}, AdapterKind::ColourAdapter, 8, 6, 7, 1, 7},
    {"mode 0, no EGA", {false, true, 0, 14}, AdapterKind::ColourAdapter, 8, 6, 7, 1, 7},
    {"mono, no EGA", {false, false, 3, 16}, AdapterKind::MonoAdapter, 14, 12, 13, 1, 13},
    {"EGA colour 8-line", {true, false, 2, 8}, AdapterKind::EgaColour, 8, 6, 7, 1, 7},
    {"EGA colour 14-line", {true, false, 2, 14}, AdapterKind::EgaColour, 14, 12, 13, 1, 13},
    {"VGA colour 16-line", {true, false, 2, 16}, AdapterKind::EgaColour, 16, 14, 15, 1, 15},
    {"EGA mono 8-line", {true, true, 3, 8}, AdapterKind::EgaMono, 8, 6, 7, 1, 7},
    {"EGA mono 14-line", {true, true, 3, 14}, AdapterKind::EgaMono, 14, 12, 13, 1, 13},
    {"VGA mono 16-line", {true, true, 2, 16}, AdapterKind::EgaMono, 16, 14, 15, 1, 15},
};

TEST(CursorShape, EveryAdapterAndFont) {
  for (const ShapeCase& c : kShapes) {
    SCOPED_TRACE(c.name);
    ConsoleFixture f;
    f.con.Bios() = c.bios;
    EXPECT_EQ(input::EgaPresent(f.con), c.bios.ega);
    EXPECT_EQ(input::AdapterType(f.con), c.kind);
    EXPECT_EQ(input::CharHeight(f.con), c.height);

    input::CursorUnderline(f.con);
    EXPECT_EQ(f.con.CursorStart(), c.underline_start);
    EXPECT_EQ(f.con.CursorEnd(), c.underline_end);
    EXPECT_EQ(f.con.Model().look, CursorLook::Underline);

    input::CursorBlock(f.con);
    EXPECT_EQ(f.con.CursorStart(), c.block_start);
    EXPECT_EQ(f.con.CursorEnd(), c.block_end);
    EXPECT_EQ(f.con.Model().look, CursorLook::Block);

    input::CursorHide(f.con);
    EXPECT_EQ(f.con.CursorStart(), 0x20);
    EXPECT_EQ(f.con.CursorEnd(), 0);
    EXPECT_EQ(f.con.Model().look, CursorLook::Hidden);
  }
}

TEST(CursorShape, FollowsAFontChangeBetweenCalls) {
  ConsoleFixture f;
  input::CursorUnderline(f.con);
  EXPECT_EQ(f.con.CursorStart(), 14);
  f.con.Bios().font_height = 8;
  input::CursorUnderline(f.con);
  EXPECT_EQ(f.con.CursorStart(), 6);
  EXPECT_EQ(f.con.CursorEnd(), 7);
}

// The PC starts with its underline cursor, and the first frame shows it so.
TEST(CursorShape, TheConsoleStartsWithThePcsUnderline) {
  ConsoleFixture f;
  EXPECT_EQ(f.con.Model().look, CursorLook::Underline);
}

}  // namespace
