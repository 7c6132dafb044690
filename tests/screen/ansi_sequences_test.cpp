// ANSI sequences inside coded texts: colours, cursor commands, and how the capture treats
// escapes that are cut short, foreign or interrupted.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/console_fixture.h"
#include "screen/ansi_capture.h"
#include "screen/coded_writer.h"

namespace {

using platform::Str255;
using testing_support::ConsoleFixture;

Str255 Text(const std::string& s) {
  return Str255(std::string_view(s));
}

// Each sequence written from its "[" on; an ESC goes in front of every one.
std::string Escaped(const std::vector<std::string>& seqs) {
  std::string text;
  for (const std::string& s : seqs) text += "\x1b" + s;
  return text;
}

TEST(AnsiColours, AfterOneCodedTextFromLightGreyOnBlack) {
  struct Case {
    std::vector<std::string> seqs;
    int fg, bg;
    bool blink;
    bool cleared = false;
  };
  const Case cases[] = {
      {{"[0m"}, 7, 0, false},
      {{"[1m"}, 8, 0, false},  // the bright form of the last ANSI foreground, still black
      {{"[m"}, 8, 0, false},
      {{"[31m"}, 4, 0, false},
      {{"[1;31m"}, 12, 0, false},
      {{"[0;1;31m"}, 12, 0, false},
      {{"[36;1m"}, 3, 0, false},  // bright after the foreground waits for the next one
      {{"[5;31m"}, 4, 0, true},
      {{"[31;5m"}, 4, 0, false},
      {{"[5m"}, 7, 0, false},
      {{"[0;5m"}, 7, 0, true},
      {{"[0;1;5m"}, 15, 0, false},  // bright without a foreground takes the blink away
      {{"[1;5;36m"}, 11, 0, true},
      {{"[0;44m"}, 7, 1, false},
      {{"[1;44m"}, 8, 1, false},
      {{"[0;30;47m"}, 0, 7, false},
      {{"[0;1;5;33;44m"}, 14, 1, true},
      {{"[7m"}, 8, 0, false},    // no action, nothing touched
      {{"[123m"}, 8, 0, false},  // 12 and 3: no action either
      {{"[1m", "[32m"}, 10, 0, false},
      {{"[31m", "[1m"}, 12, 0, false},
      {{"[2J"}, 7, 0, false, true},
      {{"[J"}, 8, 0, false, false},
  };
  for (const Case& c : cases) {
    ConsoleFixture f;
    f.con.MoveCursor(1, 10);
    f.con.PutText("old");
    f.con.MoveCursor(1, 1);
    std::string text = Escaped(c.seqs);
    f.out.WriteCoded(Text(text));
    SCOPED_TRACE(text.substr(1));
    std::uint8_t a = f.con.TextAttr();
    EXPECT_EQ(a & 0x0F, c.fg);
    EXPECT_EQ((a >> 4) & 7, c.bg);
    EXPECT_EQ((a & 0x80) != 0, c.blink);
    EXPECT_EQ(f.RowText(10).empty(), c.cleared);
    EXPECT_EQ(f.RowText(1), "") << "a colour sequence writes nothing";
  }
}

TEST(AnsiColours, ClearInTheColoursReachedSoFar) {
  ConsoleFixture f;
  f.out.WriteCoded("\x1b[44;2;31mx");
  EXPECT_EQ(f.Attr(40, 20), 0x17) << "cleared on blue before the red";
  EXPECT_EQ(f.Attr(1, 1), 0x14);
  EXPECT_EQ(f.con.CursorX(), 2);
}

TEST(AnsiColours, BrightLastsOneTextAndTheLastForegroundTheWholeRun) {
  ConsoleFixture f;
  f.out.WriteCoded("\x1b[1m");
  f.out.WriteCoded("\x1b[32mg");
  EXPECT_EQ(f.Attr(1, 1), 0x02) << "green, not light green";

  f.out.WriteCoded("\x1b[31m");
  f.out.WriteCoded("\x1b[1mr");
  EXPECT_EQ(f.Attr(2, 1), 0x0C) << "light red";

  // The clear code and a dropped escape end bright and blink as the end of a text does.
  f.out.WriteCoded("\x1b[1;5m`c\x1b[32ma\x1b[1;5m\x1bq\x1b[33mb");
  EXPECT_EQ(f.Attr(1, 3), 0x02);
  EXPECT_EQ(f.Attr(3, 3), 0x06);
  EXPECT_EQ(f.RowText(3), "a\033b");
}

TEST(AnsiCursor, MovesAndPlaces) {
  struct Case {
    int x, y;
    std::vector<std::string> texts;  // written one after another
    int to_x, to_y;
  };
  const Case cases[] = {
      {1, 1, {"\x1b[5;10H"}, 10, 5},
      {1, 1, {"\x1b[12;40H"}, 40, 12},
      {1, 1, {"\x1b[5;10f"}, 10, 5},
      {7, 7, {"\x1b[H"}, 1, 1},
      {7, 7, {"\x1b[;H"}, 1, 1},
      {7, 7, {"\x1b[5H"}, 1, 5},
      {7, 7, {"\x1b[;5H"}, 5, 1},
      {7, 7, {"\x1b[0;0H"}, 7, 7},  // row 0 is off the screen: stay
      {7, 7, {"\x1b[3;0H"}, 7, 7},
      {7, 7, {"\x1b[30;1H"}, 7, 7},
      {7, 7, {"\x1b[25;80H"}, 80, 25},
      {7, 7, {"\x1b[123H"}, 1, 12},  // the 3 is the separator
      {7, 7, {"\x1b[1;234H"}, 23, 1},
      {5, 1, {"\x1b[A"}, 5, 1},
      {5, 3, {"\x1b[3A"}, 5, 3},
      {5, 3, {"\x1b[2A"}, 5, 1},
      {5, 3, {"\x1b[0A"}, 5, 3},
      {5, 25, {"\x1b[B"}, 5, 25},
      {5, 1, {"\x1b[24B"}, 5, 25},
      {80, 4, {"\x1b[C"}, 80, 4},
      {70, 4, {"\x1b[10C"}, 80, 4},
      {70, 4, {"\x1b[11C"}, 70, 4},  // not shortened to the edge
      {5, 4, {"\x1b[100C"}, 15, 4},  // two digits at most
      {1, 4, {"\x1b[D"}, 1, 4},
      {5, 4, {"\x1b[4D"}, 1, 4},
      {5, 4, {"\x1b[9;9D"}, 5, 4},  // everything after the count is ignored
      {12, 7, {"\x1b[u"}, 12, 7},   // nothing saved yet
      {12, 7, {"\x1b[s\x1b[20;60H\x1b[u"}, 12, 7},
      {12, 7, {"\x1b[3;4s", "\x1b[20;60Hmoved", "\x1b[7u"}, 12, 7},  // in a later text too
      {12, 7, {"\x1b[s", "\x1b[20;60H\x1b[s", "\x1b[H\x1b[u"}, 60, 20},
  };
  for (const Case& c : cases) {
    ConsoleFixture f;
    f.con.MoveCursor(c.x, c.y);
    std::string trace = std::to_string(c.x) + "," + std::to_string(c.y);
    for (const std::string& t : c.texts) {
      f.out.WriteCoded(Text(t));
      trace.append(" ").append(t, 1);
    }
    SCOPED_TRACE(trace);
    EXPECT_EQ(f.con.CursorX(), c.to_x);
    EXPECT_EQ(f.con.CursorY(), c.to_y);
    EXPECT_EQ(f.con.TextAttr(), 0x07) << "a cursor command leaves the colours alone";
  }
}

TEST(AnsiCursor, ClearToLineEndWhateverItsParameter) {
  for (const char* seq : {"\x1b[K", "\x1b[k", "\x1b[2K", "\x1b[1K"}) {
    ConsoleFixture f;
    f.con.PutText("abcdefgh");
    f.con.MoveCursor(1, 2);
    f.con.PutText("second");
    f.con.MoveCursor(4, 1);
    f.out.WriteCoded(Text(std::string("`r1") + seq));
    SCOPED_TRACE(seq + 1);
    EXPECT_EQ(f.RowText(1), "abc");
    EXPECT_EQ(f.RowText(2), "second");
    EXPECT_EQ(f.Attr(3, 1), 0x07);
    EXPECT_EQ(f.Attr(4, 1), 0x17);
    EXPECT_EQ(f.Attr(80, 1), 0x17);
    EXPECT_EQ(f.con.CursorX(), 4);
    EXPECT_EQ(f.con.CursorY(), 1);
  }
}

TEST(AnsiCapture, ShiftOutWritesTheSequenceAndALineEnd) {
  ConsoleFixture f;
  f.out.WriteCoded("a\x1b[12\016b");
  EXPECT_EQ(f.RowText(1), "a[12\016");
  EXPECT_EQ(f.RowText(2), "b");
  EXPECT_EQ(f.con.CursorX(), 2);
}

TEST(AnsiCapture, EscapeNotFollowedByABracketShowsAndLosesTheNext) {
  ConsoleFixture f;
  f.out.WriteCoded("A\x1bxB");
  EXPECT_EQ(f.RowText(1), "A\033B");
  EXPECT_EQ(f.con.CursorX(), 4);
  EXPECT_FALSE(f.out.Capture().SeqCapturing());

  // A title change meant for a terminal: the ESC shows, its "]" goes, the rest is text.
  f.out.WriteCoded("\x1b]0;x\x1b\\y");
  EXPECT_EQ(f.RowText(1), "A\033B\0330;x\033y");
}

TEST(AnsiCapture, CarriageReturnGivesUpTheSequenceAndKeepsItsCharacters) {
  ConsoleFixture f;
  f.out.WriteCoded("ab\x1b[1\rzz");
  EXPECT_EQ(f.RowText(1), "abzz") << "nothing of the sequence shows, the return included";
  EXPECT_EQ(f.con.CursorX(), 5);
  EXPECT_FALSE(f.out.Capture().SeqCapturing());

  ConsoleFixture g;
  g.out.WriteCoded("ab\x1b[1\r");
  EXPECT_EQ(g.out.Capture().SeqBuffer(), "[1\r");
  // Read as "[1", return, "[31m": the bright left over makes the red light.
  g.out.WriteCoded("\x1b[1\rzz\x1b[31mQ");
  EXPECT_EQ(g.Char(5, 1), 'Q');
  EXPECT_EQ(g.Attr(5, 1), 0x0C);
  EXPECT_EQ(g.out.Capture().SeqBuffer(), "");
}

TEST(AnsiCapture, WhatActsInsideASequence) {
  struct Case {
    const char* text;
    const char* row;  // the row the text ends on
    int row_y;
    std::uint8_t attr;  // TextAttr afterwards
  };
  const Case cases[] = {
      // The colour code acts at once (white); then "[1m" gives dark grey.
      {"\x1b[`%1mX", "X", 1, 0x08},
      // A second ESC keeps what was captured: "[3[1m" is 3 (nothing) and 1.
      {"\x1b[3\x1b[1mX", "X", 1, 0x08},
      // A tab writes its blanks; the sequence goes on: "[5m" touches only the blink flag.
      {"\x1b[\t5mX", "       X", 1, 0x07},
      // The clear code ends the capture: what follows is text.
      {"\x1b[3`c1mZ", "1mZ", 3, 0x07},
      // Control characters are captured like any other.
      {"\x1b[\b\a\n31mX", "X", 1, 0x04},
  };
  for (const Case& c : cases) {
    ConsoleFixture f;
    f.out.WriteCoded(c.text);
    SCOPED_TRACE(c.text + 1);
    EXPECT_EQ(f.RowText(c.row_y), c.row);
    EXPECT_EQ(f.con.TextAttr(), c.attr);
    EXPECT_EQ(f.keys.Tones().size(), 0u) << "a captured bell rings nothing";
  }
}

TEST(AnsiCapture, AnOpenSequenceEndsWithItsText) {
  ConsoleFixture f;
  f.out.WriteCoded("ab\x1b[12;4");
  EXPECT_TRUE(f.out.Capture().SeqCapturing());
  f.out.WriteCoded("cd");
  f.out.WriteCoded("e\x1b");
  f.out.WriteCoded("[1mf");
  EXPECT_EQ(f.RowText(1), "abcde[1mf");
  EXPECT_EQ(f.Attr(6, 1), 0x07);

  // An empty text resets the capture too.
  f.out.WriteCoded("\x1b[3");
  f.out.WriteCoded("");
  EXPECT_FALSE(f.out.Capture().SeqCapturing());
  EXPECT_EQ(f.out.Capture().SeqBuffer(), "");
}

// A sequence that never finds its end swallows the rest of a full text and reads nothing
// past it; a final right at the end is still acted on.
TEST(AnsiCapture, LongestSequences) {
  ConsoleFixture f;
  std::string open = "\x1b[" + std::string(253, '9');
  f.out.WriteCoded(Text(open));
  EXPECT_EQ(f.out.Capture().SeqBuffer().size(), 254u);
  EXPECT_EQ(f.RowText(1), "");

  std::string full = "\x1b[" + std::string(250, ';') + "31m";
  ASSERT_EQ(full.size(), 255u);
  f.out.WriteCoded(Text(full));
  EXPECT_EQ(f.con.TextAttr(), 0x04);
  EXPECT_EQ(f.RowText(1), "");
}

}  // namespace
