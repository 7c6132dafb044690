/*
 * Runs the pause prompt on scripted keys and compares cells, colours, cursor and leftover keys
 * with fixed values. Prepare paints a known row first, so a cell changed outside the prompt shows
 * up as a lost dot or colour. Keys are queued before each PauseMore call that is to return.
 */
#include "screen/pause_prompt.h"

#include <gtest/gtest.h>

#include "harness/console_fixture.h"
#include "harness/snapshot_backend.h"

namespace {

using testing_support::Cells;
using testing_support::SnapshotFixture;

// Row 4 holds dots in grey on blue; the prompt starts at column 10 with white on blue.
void Prepare(SnapshotFixture& f) {
  f.con.SetTextAttr(0x17);
  f.con.MoveCursor(1, 4);
  f.con.PutText(std::string(30, '.'));
  f.con.MoveCursor(10, 4);
  f.con.SetTextAttr(0x1F);
}

TEST(PauseMore, ShowsThePromptInItsColoursWhileWaiting) {
  SnapshotFixture f;
  Prepare(f);
  f.keys.AddChars("x");
  screen::PauseMore(f.out);

  ASSERT_EQ(f.Shots().size(), 1u);
  const platform::Screen& s = f.Shots()[0];
  EXPECT_EQ(Cells(s, 10, 4, 8), "  [MORE]");
  // The high digit 1 is the blue background set by Prepare; the low digit is 2 for the two spaces,
  // B for the brackets and 9 for the letters.
  const std::uint8_t attrs[] = {0x12, 0x12, 0x1B, 0x19, 0x19, 0x19, 0x19, 0x1B};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s.at(10 + i, 4).attr, attrs[i]) << "cell " << i;
  EXPECT_EQ(s.cursor_x, 18);
}

TEST(PauseMore, LeavesEightBlankCellsAndTheCursorWhereItBegan) {
  SnapshotFixture f;
  Prepare(f);
  f.keys.AddChars("x");
  screen::PauseMore(f.out);

  const platform::Screen& s = f.con.Model();
  // Columns 1 to 9 and 18 to 30 keep their dots; the prompt's 10 to 17 are blanked.
  EXPECT_EQ(Cells(s, 1, 4, 30), std::string(9, '.') + std::string(8, ' ') + std::string(13, '.'));
  for (int x = 10; x < 18; ++x) EXPECT_EQ(s.at(x, 4).attr, 0x1B) << "column " << x;
  EXPECT_EQ(s.at(9, 4).attr, 0x17);
  EXPECT_EQ(s.at(18, 4).attr, 0x17);
  EXPECT_EQ(f.con.CursorX(), 10);
  EXPECT_EQ(f.con.CursorY(), 4);
  EXPECT_EQ(f.con.TextAttr(), 0x1B);  // light cyan stays, on the background from before
  EXPECT_EQ(f.keys.KeysLeft(), 0u);
}

TEST(PauseMore, AnExtendedKeyLeavesItsSecondCodeForTheNextRead) {
  SnapshotFixture f;
  f.keys.AddExtended(72);
  f.keys.AddChars("y");
  screen::PauseMore(f.out);
  // PauseMore takes one code only, so 72 is still queued ahead of y.
  EXPECT_TRUE(f.con.KeyPending());
  EXPECT_EQ(f.con.ReadKey(), 72);
  EXPECT_EQ(f.con.ReadKey(), 'y');
}

TEST(PauseMore, CtrlBreakWhileWaitingEndsTheProgram) {
  testing_support::ConsoleFixture f;
  EXPECT_EQ(f.ExitCode([&] { screen::PauseMore(f.out); }), 255);
  EXPECT_EQ(f.RowText(1), "  [MORE]^C");
}

}  // namespace
