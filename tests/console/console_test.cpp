/*
 * Drives the console through a fixture with scripted keys and compares the resulting cells,
 * attributes, cursor, tones and exit codes with fixed expectations. Table-driven tests of
 * attributes and characters build a new fixture for each case, so colours and cursor position do
 * not leak from one case to the next. The fake clock is tested here as well, both its wall time
 * and the separate steady count.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include "harness/console_fixture.h"

namespace {

using testing_support::ConsoleFixture;

TEST(ConsoleAttr, ForegroundAndBackgroundArithmetic) {
  struct Case {
    std::uint8_t before;
    bool fore;  // SetForeground, else SetBackground
    int n;
    std::uint8_t after;
  };
  // The low four bits of a foreground number give the colour and bit 4 gives blink: 20 is 16 + 4,
  // so 0x17 becomes 0x94 with background 1 kept. A background number counts only in its low three
  // bits: 8 on 0x1F gives background 0, hence 0x0F. Setting the foreground rewrites blink, while
  // setting the background leaves it alone.
  const Case cases[] = {
      {0x07, true, 15, 0x0F}, {0x17, true, 0, 0x10},  {0x9E, true, 3, 0x13},  // blink cleared
      {0x17, true, 20, 0x94}, {0x07, true, 16, 0x80}, {0x1F, true, 255, 0x9F},
      {0x07, true, 31, 0x8F}, {0x0F, false, 1, 0x1F}, {0x9F, false, 7, 0xFF},  // blink kept
      {0x1F, false, 8, 0x0F}, {0x3A, false, 0, 0x0A}, {0x0A, false, 15, 0x7A},
  };
  for (const Case& c : cases) {
    ConsoleFixture f;
    f.con.SetTextAttr(c.before);
    if (c.fore)
      f.con.SetForeground(c.n);
    else
      f.con.SetBackground(c.n);
    EXPECT_EQ(f.con.TextAttr(), c.after) << std::hex << int(c.before) << " n=" << std::dec << c.n;
  }
}

TEST(ConsoleAttr, StartsWithTheColoursUnderTheCursor) {
  ConsoleFixture f;
  EXPECT_EQ(f.con.TextAttr(), 0x07);
}

TEST(ConsolePutChar, ControlCharacters) {
  struct Case {
    int x, y;
    std::uint8_t ch;
    int to_x, to_y;
    bool stored;
  };
  const Case cases[] = {
      {5, 3, 8, 4, 3, false},    // backspace moves left, erases nothing
      {1, 3, 8, 1, 3, false},    // not past column 1
      {5, 3, 13, 1, 3, false},   // carriage return
      {5, 3, 10, 5, 4, false},   // line feed keeps the column
      {80, 3, 'x', 1, 4, true},  // wrap after column 80
      {79, 3, 'x', 80, 3, true},
      {5, 3, 0, 6, 3, true},  // every other byte is a character, NUL included
      {5, 3, 27, 6, 3, true},
  };
  for (const Case& c : cases) {
    ConsoleFixture f;
    f.con.MoveCursor(c.x, c.y);
    // A marker to the left of the cursor shows whether backspace wipes the cell it moves onto.
    if (c.x > 1) f.con.Model().at(c.x - 1, c.y).ch = 'k';
    f.con.PutChar(c.ch);
    EXPECT_EQ(f.con.CursorX(), c.to_x) << int(c.ch) << " at " << c.x;
    EXPECT_EQ(f.con.CursorY(), c.to_y) << int(c.ch) << " at " << c.x;
    // The starting cell is blank beforehand, so it equals the byte only if PutChar stored it
    // there.
    EXPECT_EQ(f.Char(c.x, c.y) == static_cast<char>(c.ch), c.stored) << int(c.ch);
    if (c.x > 1) {
      EXPECT_EQ(f.Char(c.x - 1, c.y), 'k') << "nothing is erased";
    }
  }
}

TEST(ConsolePutChar, BellSoundsAndStoresNothing) {
  ConsoleFixture f;
  f.con.PutChar(7);
  EXPECT_EQ(f.con.CursorX(), 1);
  EXPECT_EQ(f.Char(1, 1), ' ');
  ASSERT_EQ(f.keys.Tones().size(), 1u);
}

TEST(ConsolePutChar, ScrollsOnTheLastRowInTheCurrentColours) {
  ConsoleFixture f;
  f.con.MoveCursor(1, 1);
  f.con.PutText("top");
  f.con.MoveCursor(1, 2);
  f.con.PutText("second");
  f.con.MoveCursor(10, 25);
  f.con.SetTextAttr(0x1E);
  f.con.PutText("end");
  // "end" fills columns 10 to 12, so the cursor is at 13. The line feed on row 25 moves every row
  // up by one, keeps that column and fills the new bottom row with the current attribute, 0x1E.
  f.con.PutChar(10);
  EXPECT_EQ(f.RowText(1), "second");
  EXPECT_EQ(f.RowText(24), "         end");
  EXPECT_EQ(f.RowText(25), "");
  EXPECT_EQ(f.Attr(1, 25), 0x1E);
  EXPECT_EQ(f.con.CursorX(), 13);
  EXPECT_EQ(f.con.CursorY(), 25);

  // The last cell of the screen wraps into a scroll too.
  f.con.MoveCursor(80, 25);
  // The character is stored before the wrap scrolls the screen, which is why it is found on row 24
  // afterwards.
  f.con.PutChar('z');
  EXPECT_EQ(f.Char(80, 24), 'z');
  EXPECT_EQ(f.con.CursorX(), 1);
  EXPECT_EQ(f.con.CursorY(), 25);
}

TEST(ConsoleCursor, MovesOutOfBoundsAreIgnored) {
  const int bad[][2] = {{0, 5}, {81, 5}, {5, 0}, {5, 26}, {-1, -1}, {100, 100}};
  for (auto& b : bad) {
    ConsoleFixture f;
    f.con.MoveCursor(7, 9);
    // A bad move is dropped whole, not clamped: with {81, 5} the valid row 5 is not taken either.
    f.con.MoveCursor(b[0], b[1]);
    EXPECT_EQ(f.con.CursorX(), 7);
    EXPECT_EQ(f.con.CursorY(), 9);
  }
  ConsoleFixture f;
  f.con.MoveCursor(80, 25);
  EXPECT_EQ(f.con.CursorX(), 80);
  EXPECT_EQ(f.con.CursorY(), 25);
}

TEST(ConsoleClear, ScreenAndLineEndUseTextAttr) {
  ConsoleFixture f;
  f.con.PutText("hello world");
  f.con.SetTextAttr(0x4F);
  f.con.MoveCursor(6, 1);
  // Clearing includes the cursor's own column, 6, and leaves the cursor where it is; ClearScreen
  // below also sends it home.
  f.con.ClearToLineEnd();
  EXPECT_EQ(f.RowText(1), "hello");
  EXPECT_EQ(f.Attr(6, 1), 0x4F);
  EXPECT_EQ(f.Attr(5, 1), 0x07);
  EXPECT_EQ(f.con.CursorX(), 6);
  f.con.ClearScreen();
  EXPECT_EQ(f.RowText(1), "");
  EXPECT_EQ(f.Attr(80, 25), 0x4F);
  EXPECT_EQ(f.con.CursorX(), 1);
  EXPECT_EQ(f.con.CursorY(), 1);
}

TEST(ConsoleKeys, ExtendedKeyGivesZeroThenScanCode) {
  ConsoleFixture f;
  f.keys.AddExtended(73);
  f.keys.AddChars("a");
  // One extended key takes two reads, 0 and then its scan code, so a caller that gets 0 must read
  // again before treating the next value as a character.
  EXPECT_EQ(f.con.ReadKey(), 0);
  EXPECT_TRUE(f.con.KeyPending());
  EXPECT_EQ(f.con.ReadKey(), 73);
  EXPECT_EQ(f.con.ReadKey(), 'a');
  EXPECT_GE(f.keys.Presents(), 2);  // the screen is shown before each wait
}

TEST(ConsoleBreak, CtrlBreakWritesCaretCAndEndsWith255) {
  ConsoleFixture f;
  f.keys.AddChars("xyz");
  f.keys.AddKey(platform::Key::Break());
  f.keys.AddChars("more");
  f.con.PutText("Prompt: ");
  EXPECT_EQ(f.con.ReadKey(), 'x');
  f.con.ReadKey();
  f.con.ReadKey();
  // The fourth read meets the break: ^C is written after the prompt, the cursor goes to a new
  // line, and "more", queued behind the break, is discarded.
  int code = f.ExitCode([&] { f.con.ReadKey(); });
  EXPECT_EQ(code, 255);
  EXPECT_EQ(f.RowText(1), "Prompt: ^C");
  EXPECT_EQ(f.con.CursorX(), 1);
  EXPECT_EQ(f.con.CursorY(), 2);
  EXPECT_EQ(f.keys.KeysLeft(), 0u);  // the keys typed ahead are gone
}

TEST(ConsoleBreak, SignalIsSeenAfterAScreenWrite) {
  ConsoleFixture f;
  f.keys.RequestBreak();
  // The character is written before the break is acted on, so the row reads "a^C".
  EXPECT_EQ(f.ExitCode([&] { f.con.PutChar('a'); }), 255);
  EXPECT_EQ(f.RowText(1), "a^C");
}

TEST(ConsoleRandom, FollowsTheLinearCongruence) {
  ConsoleFixture f;
  // seed 1, then 134775814, ...: (seed * n) >> 32
  EXPECT_EQ(f.con.RandomBelow(100), 0u);
  std::uint32_t seed = 1u * 134775813u + 1u;
  // The seed is now 134775814; times 1000 and shifted right by 32 bits, that gives 31.
  EXPECT_EQ(f.con.RandomBelow(1000),
            static_cast<std::uint32_t>((std::uint64_t{seed} * 1000) >> 32));
  for (int i = 0; i < 1000; ++i) EXPECT_LT(f.con.RandomBelow(7), 7u);
  EXPECT_EQ(f.con.RandomBelow(0), 0u);
}

TEST(ConsoleSound, BelowNineteenHertzDoesNothing) {
  ConsoleFixture f;
  f.con.SoundHz(18);
  f.con.SoundOff();
  EXPECT_TRUE(f.keys.Tones().empty());
  f.con.SoundHz(440);
  // The delay between SoundHz and SoundOff becomes the length in the tone record.
  f.con.DelayMs(120);
  f.con.SoundOff();
  ASSERT_EQ(f.keys.Tones().size(), 1u);
  EXPECT_EQ(f.keys.Tones()[0], (platform::ToneRecord{440, 120}));
}

TEST(FakeClock, AdvancesAcrossMidnightAndMonthEnds) {
  platform::FakeClock c;
  c.SetDate({2024, 2, 28, 3});
  c.Set({23, 59, 59, 50});
  // The last time field is in hundredths and Advance takes milliseconds: 500 ms + 600 ms passes
  // midnight by 100 ms, which reads as 10. The date's fourth field, the weekday, moves on with the
  // day.
  c.Advance(600);
  EXPECT_EQ(c.Now(), (platform::TimeOfDay{0, 0, 0, 10}));
  EXPECT_EQ(c.Today(), (platform::Date{2024, 2, 29, 4}));
  c.Advance(24LL * 3600 * 1000);
  EXPECT_EQ(c.Today(), (platform::Date{2024, 3, 1, 5}));
  c.SetDate({2026, 12, 31, 4});
  c.Advance(24LL * 3600 * 1000);
  EXPECT_EQ(c.Today(), (platform::Date{2027, 1, 1, 5}));
}

TEST(FakeClock, TheSteadyCountRunsOnAndIgnoresSettingTheTime) {
  platform::FakeClock c;
  c.Set({23, 59, 59, 50});
  const std::int64_t begun = c.SteadyMs();
  c.AdvanceTo({0, 0, 0, 10});  // over midnight
  EXPECT_EQ(c.SteadyMs() - begun, 600);
  c.Set({2, 0, 0, 0});  // the wall clock steps
  EXPECT_EQ(c.SteadyMs() - begun, 600);
  c.AdvanceTo({2, 0, 0, 0});  // already there
  EXPECT_EQ(c.SteadyMs() - begun, 600);
  // The target is 10 ms behind the present time, and AdvanceTo only runs forward, so it goes on to
  // the next day: 24 hours less 10 ms. A target equal to the present time adds nothing.
  c.AdvanceTo({1, 59, 59, 99});  // almost a day on
  EXPECT_EQ(c.SteadyMs() - begun, 600 + 24LL * 3600 * 1000 - 10);
}

TEST(ConsoleCursor, TheLookFollowsTheScanLines) {
  ConsoleFixture f;
  struct Case {
    std::uint8_t start, end;
    platform::CursorLook look;
  };
  // The first line decides between the looks, whether the last is 7 or 15: a start just above the
  // end is an underline, a start at 1 is a block. Start 0x20 hides the cursor.
  const Case looks[] = {{6, 7, platform::CursorLook::Underline},
                        {14, 15, platform::CursorLook::Underline},
                        {1, 7, platform::CursorLook::Block},
                        {1, 15, platform::CursorLook::Block},
                        {0x20, 0, platform::CursorLook::Hidden}};
  for (const Case& c : looks) {
    f.con.SetCursorShape(c.start, c.end);
    EXPECT_EQ(f.con.Model().look, c.look) << int(c.start) << "-" << int(c.end);
  }
}

}  // namespace
