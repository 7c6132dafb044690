#include "screen/coded_writer.h"

#include <gtest/gtest.h>

#include "harness/console_fixture.h"

namespace {

using platform::Str255;
using screen::CenterText;
using screen::StripCodes;
using testing_support::ConsoleFixture;

// Each colour code applied to a known attribute, and what the next character is drawn in.
TEST(CodedWriter, ColourCodesSetTheAttributeOfWhatFollows) {
  struct Case {
    const char* text;
    std::uint8_t before;
    std::uint8_t after;
  };
  const Case cases[] = {
      {"`*x", 0x17, 0x10},   {"`1x", 0x07, 0x01},  {"`2x", 0x07, 0x02},  {"`3x", 0x07, 0x03},
      {"`4x", 0x07, 0x04},   {"`5x", 0x07, 0x05},  {"`6x", 0x07, 0x06},  {"`7x", 0x00, 0x07},
      {"`8x", 0x07, 0x08},   {"`9x", 0x07, 0x09},  {"`0x", 0x07, 0x0A},  {"`!x", 0x07, 0x0B},
      {"`@x", 0x07, 0x0C},   {"`#x", 0x07, 0x0D},  {"`$x", 0x07, 0x0E},  {"`%x", 0x07, 0x0F},
      {"`bx", 0x17, 0x94},    // blinking red, background kept
      {"`b`9x", 0x17, 0x19},  // any colour ends the blink
      {"`r0x", 0x1F, 0x0F},  {"`r1x", 0x0F, 0x1F}, {"`r7x", 0x8F, 0xFF},  // blink kept
      {"`r8x", 0x1F, 0x0F},                                               // 8 wraps to black
      {"`r9x", 0x1F, 0x1F},  // not a background digit: taken, no change
      {"`Zx", 0x1F, 0x1F},   // unknown code: both taken, nothing written
      {"``x", 0x1F, 0x1F},
  };
  for (const Case& c : cases) {
    ConsoleFixture f;
    f.con.SetTextAttr(c.before);
    f.out.WriteCoded(c.text);
    EXPECT_EQ(f.RowText(1), "x") << c.text;
    EXPECT_EQ(f.Attr(1, 1), c.after) << c.text;
    EXPECT_EQ(f.con.TextAttr(), c.after) << c.text;
  }
}

TEST(CodedWriter, WhatReachesTheScreen) {
  struct Case {
    const char* text;
    const char* row1;
    int x, y;  // cursor afterwards
  };
  const Case cases[] = {
      {"", "", 1, 1},       {"plain", "plain", 6, 1},
      {"`R1", "1", 2, 1},    // only a lower-case r takes a digit
      {"ab`", "ab", 3, 1},   // a final backtick is dropped
      {"ab`r", "ab", 3, 1},  // and a final background code reads nothing past the end
      {"a`\\b", "a", 2, 2},  // new line
  };
  for (const Case& c : cases) {
    ConsoleFixture f;
    f.out.WriteCoded(c.text);
    EXPECT_EQ(f.RowText(1), c.row1) << c.text;
    EXPECT_EQ(f.con.CursorX(), c.x) << c.text;
    EXPECT_EQ(f.con.CursorY(), c.y) << c.text;
  }
  ConsoleFixture f;
  f.con.SetTextAttr(0x1F);
  f.out.WriteCoded("`R1");
  EXPECT_EQ(f.Attr(1, 1), 0x1F) << "an upper-case R leaves the background alone";
}

TEST(CodedWriter, TabStopsAtMultiplesOfEight) {
  const struct {
    int from_x;
    int blanks;
    int to_x, to_y;
  } cases[] = {{1, 7, 8, 1}, {8, 8, 16, 1}, {9, 7, 16, 1}, {79, 1, 80, 1}, {80, 8, 8, 2}};
  for (const auto& c : cases) {
    ConsoleFixture f;
    f.con.SetTextAttr(0x1F);
    f.con.MoveCursor(c.from_x, 1);
    f.out.WriteCoded("\t");
    EXPECT_EQ(f.con.CursorX(), c.to_x) << c.from_x;
    EXPECT_EQ(f.con.CursorY(), c.to_y) << c.from_x;
    int written = 0;
    for (int y = 1; y <= 2; ++y)
      for (int x = 1; x <= 80; ++x) written += f.Attr(x, y) == 0x1F;
    EXPECT_EQ(written, c.blanks) << c.from_x;
  }
}

TEST(CodedWriter, ClearCodesAndFormFeed) {
  ConsoleFixture f;
  f.con.PutText("old text");
  f.con.SetTextAttr(0x4E);
  f.out.WriteCoded("`r0`c`r1x");
  EXPECT_EQ(f.RowText(1), "");
  EXPECT_EQ(f.Attr(40, 10), 0x0E);  // cleared in black
  EXPECT_EQ(f.con.CursorY(), 3);
  EXPECT_EQ(f.Char(1, 3), 'x');
  EXPECT_EQ(f.Attr(1, 3), 0x1E);

  f.out.WriteCoded("`Cy");  // upper case clears too
  EXPECT_EQ(f.Char(1, 3), 'y');
  EXPECT_EQ(f.Attr(1, 1), 0x1E);

  f.out.WriteCoded("\fz");  // form feed: no line ends
  EXPECT_EQ(f.Char(1, 1), 'z');
  EXPECT_EQ(f.RowText(3), "");
  EXPECT_EQ(f.con.CursorX(), 2);
  EXPECT_EQ(f.con.CursorY(), 1);
}

TEST(CodedWriter, LineEndsAndColourCarryOver) {
  ConsoleFixture f;
  f.out.WriteCodedLine("");
  EXPECT_EQ(f.con.CursorY(), 2);
  EXPECT_EQ(f.con.CursorX(), 1);
  f.out.WriteCodedLine("`@red");
  f.out.WriteCoded("still");
  EXPECT_EQ(f.RowText(2), "red");
  EXPECT_EQ(f.Attr(1, 3), 0x0C);
  EXPECT_EQ(f.con.CursorX(), 6);
}

TEST(CodedWriter, PendingIoResultStopsTheWrite) {
  ConsoleFixture f;
  f.io.Fail(103);
  EXPECT_EQ(f.ExitCode([&] { f.out.WriteCodedLine("never shown"); }), 103);
  EXPECT_EQ(f.RowText(1), "Runtime error 103 at WriteCodedLine.");
}

TEST(StripCodes, KeepsWhatShows) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"  `![`9MORE`!]", "  [MORE]"},
      {"`r0`c`r1", ""},
      {"``x", "x"},
      {"abc`", "abc"},
      {"abc`r", "abc"},
      {"abc`R", "abc"},
      {"`R1x", "x"},  // R takes its digit here, unlike on screen
      {"`r", ""},
      {"a\tb\x1b[1m", "a\tb\x1b[1m"},
      {" `%`%D`7u`9s`!k's Satell`9i`7t`%e Installer & Such  ",
       " Dusk's Satellite Installer & Such  "},
  };
  for (const auto& c : cases) EXPECT_EQ(StripCodes(c.in), c.out) << c.in;
}

TEST(CenterText, PadsBothSidesByHalfTheSpareWidth) {
  const struct {
    const char* in;
    int width;
    const char* out;
  } cases[] = {
      {"abc", 10, "   abc   "}, {"abc", 9, "   abc   "}, {"abc", 4, "abc"}, {"abc", 2, "abc"},
      {"abc", -5, "abc"},       {"`%ab", 6, "  `%ab  "}, {"", 3, "  "},
  };
  for (const auto& c : cases) EXPECT_EQ(CenterText(c.in, c.width), c.out) << c.in << c.width;

  Str255 title = CenterText(" `%`%D`7u`9s`!k's Satell`9i`7t`%e Installer & Such  ", 78);
  EXPECT_EQ(title.view().substr(0, 22), std::string(21, ' ') + " ");
  EXPECT_EQ(StripCodes(title).size(), 78u);

  // Far too wide: the result is cut at the text's capacity.
  EXPECT_EQ(CenterText("abc", 1000).size(), 255u);
}

// A coded text is one screen write: a Ctrl-Break that is pending while it is written is
// seen after the whole of it, not after its first character.
TEST(CodedWriter, CtrlBreakIsSeenAfterTheWholeText) {
  const struct {
    const char* what;
    void (*write)(ConsoleFixture&);
    const char* row;
  } cases[] = {
      {"WriteCoded", [](ConsoleFixture& f) { f.out.WriteCoded("`9ab\tc"); }, "ab     c^C"},
      {"WriteCodedLine", [](ConsoleFixture& f) { f.out.WriteCodedLine("`%Yes"); }, "Yes^C"},
      {"PutText", [](ConsoleFixture& f) { f.con.PutText("xyz"); }, "xyz^C"},
  };
  for (const auto& c : cases) {
    ConsoleFixture f;
    f.keys.RequestBreak();
    EXPECT_EQ(f.ExitCode([&] { c.write(f); }), 255) << c.what;
    EXPECT_EQ(f.RowText(1), c.row) << c.what;
  }
}

// Plain characters go to the screen as PutChar would put them one by one: across the row's
// end, at the bottom (scrolling), and with the PC's control characters among them.
TEST(CodedWriter, PlainRunsLandAsCharacterByCharacter) {
  std::string text;
  for (int i = 0; i < 250; ++i) text += static_cast<char>('a' + i % 26);
  const std::string cases[] = {
      text,
      text.substr(0, 100) + "\r\n" + text.substr(0, 90) + "\b\bxy\a" + text.substr(0, 50),
      std::string("x\0y\x0bz\x7f\xdb", 7) + text.substr(0, 200),
  };
  for (const std::string& c : cases) {
    ConsoleFixture coded, single;
    for (auto* f : {&coded, &single}) {
      f->con.MoveCursor(61, 24);  // near the end of a row and the bottom of the screen
      f->con.SetTextAttr(0x1E);
    }
    coded.out.WriteCoded(platform::Str255(std::string_view(c)));
    for (char ch : std::string_view(c).substr(0, 255))
      single.con.PutChar(static_cast<std::uint8_t>(ch));
    EXPECT_EQ(coded.con.Model(), single.con.Model()) << c.size();
    EXPECT_EQ(coded.keys.Tones(), single.keys.Tones());
  }
}

}  // namespace
