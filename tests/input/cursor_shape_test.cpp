/*
 * Runs the three cursor routines on one console and checks that each sets both the start and end
 * lines of the cursor and the look held in the screen model.
 */
#include "input/cursor_shape.h"

#include <gtest/gtest.h>

#include "harness/console_fixture.h"

namespace {

using platform::CursorLook;
using testing_support::ConsoleFixture;

TEST(CursorShape, EachLookInTheVgaCell) {
  ConsoleFixture f;
  input::CursorUnderline(f.con);
  EXPECT_EQ(f.con.CursorStart(), 14);
  EXPECT_EQ(f.con.CursorEnd(), 15);
  EXPECT_EQ(f.con.Model().look, CursorLook::Underline);

  input::CursorBlock(f.con);
  EXPECT_EQ(f.con.CursorStart(), 1);
  EXPECT_EQ(f.con.CursorEnd(), 15);
  EXPECT_EQ(f.con.Model().look, CursorLook::Block);

  input::CursorHide(f.con);
  EXPECT_EQ(f.con.CursorStart(), 0x20);
  EXPECT_EQ(f.con.CursorEnd(), 0);
  EXPECT_EQ(f.con.Model().look, CursorLook::Hidden);
}

// The PC starts with its underline cursor, and the first frame shows it so.
TEST(CursorShape, TheConsoleStartsWithThePcsUnderline) {
  // No cursor routine is called first, so the look comes from setting up the console alone.
  ConsoleFixture f;
  EXPECT_EQ(f.con.Model().look, CursorLook::Underline);
}

}  // namespace
