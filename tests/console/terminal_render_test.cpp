// The frame writer's bytes, fed into a real terminal emulator, must show the model exactly.

#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <random>
#include <string>

#include "base/cp437.h"
#include "console/frame_writer.h"
#include "console/screen.h"
#include "console/screen_text.h"
#include "console/term_caps.h"
#include "harness/vterm_screen.h"

namespace {

using platform::Cell;
using platform::CursorLook;
using platform::FrameWriter;
using platform::Screen;
using platform::TermSize;
using testing_support::VtermScreen;

// ANSI palette index of each PC colour 0-7 (the PC counts blue-green-red from bit 0).
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

char32_t DecodeUtf8(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
  if (b(0) < 0x80) return b(0);
  if (b(0) < 0xE0) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  if (b(0) < 0xF0) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

int ExpectedFg(std::uint8_t attr) {
  int fg = attr & 15;
  return fg < 8 ? kAnsiOf[fg] : 8 + kAnsiOf[fg - 8];
}

bool Blank(std::uint8_t ch) {
  return ch == ' ' || ch == 0 || ch == 0xFF;
}

// Every cell of the terminal window shows model cell (x0 + col, y0 + row). A blank shows only
// its background: its foreground and blink cannot be seen.
void ExpectShows(const VtermScreen& vt, const Screen& s, int cols, int rows, int x0 = 0,
                 int y0 = 0) {
  for (int row = 1; row <= rows; ++row) {
    for (int col = 1; col <= cols; ++col) {
      const Cell& c = s.at(x0 + col, y0 + row);
      auto seen = vt.At(col, row);
      SCOPED_TRACE("terminal cell " + std::to_string(col) + "," + std::to_string(row));
      if (Blank(c.ch)) {
        ASSERT_TRUE(seen.ch == U' ' || seen.ch == U'\u00A0') << "byte " << int(c.ch);
        ASSERT_EQ(seen.bg, kAnsiOf[(c.attr >> 4) & 7]) << "attr " << int(c.attr);
        continue;
      }
      ASSERT_EQ(seen.ch, DecodeUtf8(platform::Cp437ToUtf8(c.ch))) << "byte " << int(c.ch);
      ASSERT_EQ(seen.fg, ExpectedFg(c.attr)) << "attr " << int(c.attr);
      ASSERT_EQ(seen.bg, kAnsiOf[(c.attr >> 4) & 7]) << "attr " << int(c.attr);
      ASSERT_EQ(seen.blink, (c.attr & 0x80) != 0) << "attr " << int(c.attr);
    }
  }
}

// All 256 bytes in all 256 attributes, spread over the screen, and something in the
// bottom-right cell, where a careless writer scrolls the screen.
Screen Busy() {
  Screen s;
  for (int i = 0; i < 256; ++i) {
    Cell& c = s.at(1 + (i * 7) % 80, 1 + i / 12);
    c.ch = static_cast<std::uint8_t>(i);
    c.attr = static_cast<std::uint8_t>(255 - i);
  }
  s.at(80, 25) = {0xDB, 0x4E};
  s.at(80, 24) = {0x1B, 0x1F};
  s.at(1, 25) = {0x07, 0x9C};
  s.cursor_x = 17;
  s.cursor_y = 22;
  return s;
}

TEST(TerminalRender, FirstFrameShowsEveryGlyphColourAndBlink) {
  for (int rows : {25, 24}) {
    SCOPED_TRACE("80 x " + std::to_string(rows));
    VtermScreen vt(80, rows);
    FrameWriter fw;
    Screen s = Busy();
    vt.Feed(fw.Begin());
    std::string frame = fw.Frame(s, {80, rows});
    vt.Feed(frame);
    // The cursor's row is in view either way; on 24 rows the last model row is not.
    ExpectShows(vt, s, 80, rows);
    EXPECT_EQ(vt.CursorCol(), 17);
    EXPECT_EQ(vt.CursorRow(), 22);
    EXPECT_EQ(vt.bells, 0);  // the 0x07 in a cell is a glyph, not a bell
    EXPECT_EQ(vt.lines_scrolled_off, 0);
    EXPECT_TRUE(vt.alt_screen);
    // No byte of the model went out raw: the only control bytes are the ESC of our sequences
    // and the CR and LF of our cursor moves.
    for (char ch : frame) {
      auto b = static_cast<unsigned char>(ch);
      EXPECT_TRUE(b >= 0x20 || b == 0x1B || b == '\r' || b == '\n') << "control byte " << int(b);
    }
  }
}

TEST(TerminalRender, LaterFramesSendOnlyTheChangedCells) {
  VtermScreen vt(80, 25);
  FrameWriter fw;
  Screen s = Busy();
  vt.Feed(fw.Begin());
  vt.Feed(fw.Frame(s, {}));

  EXPECT_EQ(fw.Frame(s, {}), "");  // nothing changed, nothing sent

  s.at(5, 5) = {'A', 0x1E};
  s.at(6, 5) = {'B', 0x1E};
  s.at(80, 25) = {'Z', 0x07};
  s.at(40, 12) = {0xC4, 0x9A};
  s.cursor_x = 7;
  s.cursor_y = 5;
  std::string frame = fw.Frame(s, {});
  EXPECT_LT(frame.size(), 80u) << frame;
  vt.Feed(frame);
  ExpectShows(vt, s, 80, 25);
  EXPECT_EQ(vt.CursorCol(), 7);
  EXPECT_EQ(vt.CursorRow(), 5);
  EXPECT_EQ(vt.lines_scrolled_off, 0);

  // Moving only the cursor sends only a cursor move, the shortest there is.
  s.cursor_x = 1;
  EXPECT_EQ(fw.Frame(s, {}), "\r");
  s.cursor_y = 9;
  EXPECT_EQ(fw.Frame(s, {}), "\x1b[9H");
}

TEST(TerminalRender, SgrChangesOnlyWhatDiffers) {
  using platform::SgrChange;
  struct Case {
    std::optional<std::uint8_t> from;
    std::uint8_t to;
    const char* sgr;
  } cases[] = {
      {std::nullopt, 0x07, "\x1b[0;37;40m"},
      {std::nullopt, 0x9E, "\x1b[0;93;44;5m"},  // yellow on blue, blinking
      {0x07, 0x07, ""},
      {0x07, 0x0F, "\x1b[97m"},
      {0x07, 0x17, "\x1b[44m"},
      {0x1F, 0x9F, "\x1b[5m"},
      {0x9F, 0x1F, "\x1b[25m"},
      {0x01, 0x64, "\x1b[31;43m"},  // blue to red, on brown
  };
  for (const auto& c : cases) EXPECT_EQ(SgrChange(c.from, c.to), c.sgr) << int(c.to);
}

TEST(TerminalRender, CursorLooks) {
  VtermScreen vt(80, 25);
  FrameWriter fw;
  Screen s;
  vt.Feed(fw.Begin());
  vt.Feed(fw.Frame(s, {}));
  EXPECT_TRUE(vt.cursor_visible);
  EXPECT_EQ(vt.cursor_shape, 0) << "an unset look leaves the user's cursor shape alone";

  struct Case {
    CursorLook look;
    bool visible;
    int shape;
  } cases[] = {
      {CursorLook::Underline, true, VTERM_PROP_CURSORSHAPE_UNDERLINE},
      {CursorLook::Hidden, false, VTERM_PROP_CURSORSHAPE_UNDERLINE},
      {CursorLook::Block, true, VTERM_PROP_CURSORSHAPE_BLOCK},
      {CursorLook::Underline, true, VTERM_PROP_CURSORSHAPE_UNDERLINE},
  };
  for (const auto& c : cases) {
    s.look = c.look;
    s.cursor_x = s.cursor_x % 80 + 1;
    vt.Feed(fw.Frame(s, {}));
    EXPECT_EQ(vt.cursor_visible, c.visible) << int(c.look);
    EXPECT_EQ(vt.cursor_shape, c.shape) << int(c.look);
    EXPECT_TRUE(vt.cursor_blink) << int(c.look);
    EXPECT_EQ(vt.CursorCol(), s.cursor_x);
  }

  // A few cells are drawn with the cursor in view (hiding it would cost more than the
  // cells); a whole redraw hides it meanwhile and shows it again after.
  s.at(3, 3).ch = 'x';
  std::string frame = fw.Frame(s, {});
  EXPECT_EQ(frame.find("\x1b[?25"), std::string::npos) << frame;
  fw.Invalidate();
  frame = fw.Frame(s, {});
  EXPECT_EQ(frame.rfind("\x1b[?25l", 0), 0u) << frame;
  EXPECT_NE(frame.find("\x1b[?25h"), std::string::npos) << frame;

  std::string end = fw.End();
  EXPECT_NE(end.find("\x1b[0 q"), std::string::npos);
  EXPECT_NE(end.find("\x1b[?25h"), std::string::npos);
  vt.Feed(end);
  EXPECT_FALSE(vt.alt_screen);
  EXPECT_TRUE(vt.cursor_visible);
}

TEST(TerminalRender, UserCursorShapeIsLeftAloneWhenNeverChanged) {
  FrameWriter fw;
  Screen s;
  s.look = CursorLook::Hidden;
  fw.Begin();
  fw.Frame(s, {});
  std::string end = fw.End();
  EXPECT_EQ(end.find(" q"), std::string::npos) << end;
  EXPECT_NE(end.find("\x1b[?25h"), std::string::npos);
}

TEST(TerminalRender, LinuxConsoleCursorCodes) {
  FrameWriter fw(platform::LookUpTerminal("linux"));
  Screen s;
  fw.Begin();
  s.look = CursorLook::Underline;
  EXPECT_NE(fw.Frame(s, {}).find("\x1b[?2c"), std::string::npos);
  s.look = CursorLook::Block;
  std::string block = fw.Frame(s, {});
  EXPECT_NE(block.find("\x1b[?6c"), std::string::npos);
  EXPECT_EQ(block.find(" q"), std::string::npos);
  s.look = CursorLook::Unset;
  EXPECT_NE(fw.Frame(s, {}).find("\x1b[?0c"), std::string::npos);
  s.look = CursorLook::Block;
  fw.Frame(s, {});
  std::string end = fw.End();
  EXPECT_NE(end.find("\x1b[?0c"), std::string::npos);
  // No alternate screen there: the final text goes onto a cleared screen, not below the frame.
  EXPECT_EQ(end.find("\x1b[?1049l"), std::string::npos);
  VtermScreen vt(80, 25);
  vt.Feed(fw.Begin());
  s.at(1, 1).ch = 'X';
  s.at(1, 2).ch = 'Y';
  vt.Feed(fw.Frame(s, {}));
  vt.Feed(fw.End());
  EXPECT_EQ(vt.RowText(1), "");
  EXPECT_EQ(vt.RowText(2), "");
}

// A terminal smaller than the model shows the window that holds the cursor, and never
// writes outside its own size.
TEST(TerminalRender, SmallTerminalKeepsTheCursorInView) {
  struct Case {
    int cols, rows, cx, cy;
    int x0, y0;  // expected window
  } cases[] = {
      {80, 24, 10, 3, 0, 0},    {80, 24, 1, 24, 0, 0},    {80, 24, 80, 25, 0, 1},
      {40, 10, 1, 1, 0, 0},     {40, 10, 40, 10, 0, 0},   {40, 10, 41, 11, 20, 5},
      {40, 10, 80, 25, 40, 15}, {40, 10, 61, 16, 40, 10}, {79, 25, 80, 1, 1, 0},
      {100, 30, 80, 25, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows) + " cursor " +
                 std::to_string(c.cx) + "," + std::to_string(c.cy));
    Screen s = Busy();
    s.cursor_x = c.cx;
    s.cursor_y = c.cy;
    auto v = platform::ViewportFor(s, {c.cols, c.rows});
    EXPECT_EQ(v.x0, c.x0);
    EXPECT_EQ(v.y0, c.y0);

    VtermScreen vt(c.cols, c.rows);
    FrameWriter fw;
    vt.Feed(fw.Begin());
    vt.Feed(fw.Frame(s, {c.cols, c.rows}));
    ExpectShows(vt, s, v.cols, v.rows, v.x0, v.y0);
    EXPECT_EQ(vt.CursorCol(), c.cx - v.x0);
    EXPECT_EQ(vt.CursorRow(), c.cy - v.y0);
    EXPECT_EQ(vt.lines_scrolled_off, 0);
    if (c.cols > 80) {
      EXPECT_EQ(vt.At(81, 1).ch, U' ');
    }
    if (c.rows > 25) {
      EXPECT_EQ(vt.RowText(26), "");
    }
  }
}

TEST(TerminalRender, WindowFollowsTheCursorAndResizeRedraws) {
  VtermScreen vt(40, 10);
  FrameWriter fw;
  Screen s = Busy();
  s.cursor_x = 5;
  s.cursor_y = 5;
  vt.Feed(fw.Begin());
  vt.Feed(fw.Frame(s, {40, 10}));

  s.cursor_x = 50;  // off to the right: the window moves, the terminal follows
  s.cursor_y = 12;
  s.at(50, 12) = {'Q', 0x2F};
  vt.Feed(fw.Frame(s, {40, 10}));
  auto v = platform::ViewportFor(s, {40, 10});
  ExpectShows(vt, s, 40, 10, v.x0, v.y0);
  EXPECT_EQ(vt.CursorCol(), 50 - v.x0);

  // The terminal grows to full size (and its old contents are not to be trusted).
  vt.Resize(80, 25);
  vt.Feed("\x1b[2J");
  fw.Invalidate();
  vt.Feed(fw.Frame(s, {80, 25}));
  ExpectShows(vt, s, 80, 25);
  EXPECT_EQ(vt.CursorCol(), 50);
  EXPECT_EQ(vt.CursorRow(), 12);
}

TEST(TerminalRender, FinalTextStaysOnTheNormalScreen) {
  VtermScreen vt(80, 25);
  vt.Feed("$ duskcfg\r\n");
  FrameWriter fw;
  Screen s;
  for (Cell& c : s.cells) c = {' ', 0x07};
  const std::string bye = "Bye \x01";
  for (std::size_t i = 0; i < bye.size(); ++i)
    s.at(3 + static_cast<int>(i), 2) = {static_cast<std::uint8_t>(bye[i]), 0x0E};
  s.at(1, 4) = {0xC9, 0x1F};
  s.look = CursorLook::Block;
  vt.Feed(fw.Begin());
  vt.Feed(fw.Frame(s, {}));
  vt.Feed(fw.End());
  std::string text = platform::ScreenText(s, platform::TextStyle::Coloured);
  vt.Feed(text);

  EXPECT_FALSE(vt.alt_screen);
  EXPECT_EQ(vt.RowText(1), "$ duskcfg");
  EXPECT_EQ(vt.RowText(2), "");
  EXPECT_EQ(vt.RowText(3), "  Bye \u263A");
  EXPECT_EQ(vt.At(3, 3).fg, 11);  // yellow
  EXPECT_EQ(vt.RowText(4), "");
  EXPECT_EQ(vt.RowText(5), "\u2554");
  EXPECT_EQ(vt.At(1, 5).bg, 4);  // blue
  EXPECT_EQ(vt.RowText(6), "");
  EXPECT_EQ(vt.CursorRow(), 6);
  EXPECT_EQ(vt.CursorCol(), 1);
  EXPECT_EQ(text.substr(text.size() - 6), "\x1b[0m\r\n") << "colours are reset at the end";
  EXPECT_EQ(platform::ScreenText(Screen{}, platform::TextStyle::Coloured), "");
}

// Text on every row, so that rows moved by a scroll can be told apart.
Screen Lines() {
  Screen s;
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 60; ++x)
      s.at(x, y) = {static_cast<std::uint8_t>('A' + (x * 7 + y * 3) % 26),
                    static_cast<std::uint8_t>(0x10 * (y % 4) + 0x07 + (y % 3) * 3)};
  s.cursor_x = 1;
  s.cursor_y = 25;
  return s;
}

// The model's screen moved by k rows (up for k > 0), blank rows of `attr` coming in.
Screen Moved(const Screen& s, int k, std::uint8_t attr) {
  Screen out = s;
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x) {
      const int from = y + k;
      out.at(x, y) = from >= 1 && from <= 25 ? s.at(x, from) : Cell{' ', attr};
    }
  return out;
}

// A screen moved up or down is scrolled on the terminal, and only what differs after that
// is sent; a screen blank from some cell to its end is erased there in one go.
TEST(TerminalRender, MovedScreensScrollAndBlankTailsEraseAtOnce) {
  for (int k : {1, 3, 12, 24, -1, -4, -24}) {
    SCOPED_TRACE("moved by " + std::to_string(k));
    VtermScreen vt(80, 25);
    FrameWriter fw;
    Screen s = Lines();
    vt.Feed(fw.Begin());
    vt.Feed(fw.Frame(s, {}));
    s = Moved(s, k, 0x17);
    std::string frame = fw.Frame(s, {});
    vt.Feed(frame);
    ExpectShows(vt, s, 80, 25);
    EXPECT_EQ(vt.lines_scrolled_off, 0);
    const std::string scroll =
        "\x1b[" + (std::abs(k) == 1 ? "" : std::to_string(std::abs(k))) + (k > 0 ? "S" : "T");
    EXPECT_NE(frame.find(scroll), std::string::npos) << frame;
    // The blank rows come in blue; what is left is the rows that came in, and the cursor.
    EXPECT_LT(frame.size(), 20u + 10u * static_cast<unsigned>(std::abs(k))) << frame;
  }

  VtermScreen vt(80, 25);
  FrameWriter fw;
  Screen s = Lines();
  vt.Feed(fw.Begin());
  vt.Feed(fw.Frame(s, {}));
  for (int i = (10 - 1) * 80 + 30; i < 80 * 25; ++i)
    s.cells[static_cast<std::size_t>(i)] = {0, 0x2E};
  std::string frame = fw.Frame(s, {});
  vt.Feed(frame);
  ExpectShows(vt, s, 80, 25);
  // One erase from the first blank, in the blanks' background, then the cursor.
  EXPECT_EQ(frame.rfind("\x1b[10;31H", 0), 0u) << frame;
  EXPECT_NE(frame.find("42m\x1b[J\x1b[25H"), std::string::npos) << frame;
  EXPECT_LT(frame.size(), 30u) << frame;
}

// Terminals without the numbered scrolls, without an alternate screen, without an erase of
// the screen's end or without bce: every way of presenting ends in the model's cells.
std::vector<platform::TermCaps> Variants() {
  std::vector<platform::TermCaps> out{platform::TermCaps::Xterm(),
                                      platform::LookUpTerminal("tmux-256color")};
  platform::TermCaps c = platform::TermCaps::Xterm();
  c.scroll_up_n = c.scroll_down_n = false;  // line feeds and reverse index
  out.push_back(c);
  c.scroll_up =
      "\x1b"
      "D";
  c.erases_screen = false;
  out.push_back(c);
  c = platform::TermCaps::Xterm();
  c.enter_alt.clear();  // the normal screen: nothing may scroll into its scrollback
  c.leave_alt.clear();
  out.push_back(c);
  c = platform::TermCaps::Xterm();
  c.scroll_up_n = c.scroll_down_n = false;
  c.scroll_up.clear();
  c.scroll_down.clear();
  out.push_back(c);
  return out;
}

TEST(TerminalRender, RandomChangesShowExactlyTheModel) {
  const TermSize sizes[] = {{80, 25}, {80, 24}, {40, 10}, {100, 30}};
  const CursorLook looks[] = {CursorLook::Underline, CursorLook::Block, CursorLook::Hidden};
  std::mt19937 rng(20261222);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto any_cell = [&]() {
    const int kind = pick(0, 9);
    const auto ch = kind == 0   ? std::uint8_t{0}
                    : kind == 1 ? std::uint8_t{0xFF}
                    : kind < 5  ? std::uint8_t{' '}
                                : static_cast<std::uint8_t>(pick(1, 254));
    return Cell{ch, static_cast<std::uint8_t>(pick(0, 255))};
  };
  const auto variants = Variants();
  for (std::size_t vi = 0; vi < variants.size(); ++vi) {
    for (const TermSize size : sizes) {
      SCOPED_TRACE("caps " + std::to_string(vi) + ", " + std::to_string(size.cols) + "x" +
                   std::to_string(size.rows));
      VtermScreen vt(size.cols, size.rows);
      FrameWriter fw(variants[vi]);
      Screen s = Lines();
      vt.Feed(fw.Begin());
      for (int step = 0; step < 60; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const auto attr = static_cast<std::uint8_t>(pick(0, 255));
        switch (pick(0, 6)) {
          case 0: s = Moved(s, pick(1, 24), attr); break;
          case 1: s = Moved(s, -pick(1, 24), attr); break;
          case 2:
            for (Cell& c : s.cells) c = {' ', attr};
            break;
          case 3:
            for (int i = pick(0, 80 * 25 - 1); i < 80 * 25; ++i)
              s.cells[static_cast<std::size_t>(i)] = {' ', attr};
            break;
          case 4:
            for (int n = pick(1, 30); n > 0; --n) s.at(pick(1, 80), pick(1, 25)) = any_cell();
            break;
          case 5: {
            const int y = pick(1, 25);
            for (int x = pick(1, 80); x <= 80; ++x) s.at(x, y) = any_cell();
            break;
          }
          default:  // scrolled, then written into, as a dialogue does
            s = Moved(s, pick(-3, 3), 0x07);
            for (int x = 3; x <= 40; ++x)
              s.at(x, 25) = {static_cast<std::uint8_t>('a' + x % 26), attr};
            break;
        }
        if (pick(0, 2) == 0) {
          s.cursor_x = pick(1, 80);
          s.cursor_y = pick(1, 25);
        }
        if (pick(0, 5) == 0) s.look = looks[pick(0, 2)];
        vt.Feed(fw.Frame(s, size));
        const auto v = platform::ViewportFor(s, size);
        ExpectShows(vt, s, v.cols, v.rows, v.x0, v.y0);
        if (HasFatalFailure()) return;
        ASSERT_EQ(vt.CursorCol(), s.cursor_x - v.x0);
        ASSERT_EQ(vt.CursorRow(), s.cursor_y - v.y0);
        ASSERT_EQ(vt.cursor_visible, s.look != CursorLook::Hidden);
        if (s.look == CursorLook::Block) {
          ASSERT_EQ(vt.cursor_shape, VTERM_PROP_CURSORSHAPE_BLOCK);
        }
        if (s.look == CursorLook::Underline) {
          ASSERT_EQ(vt.cursor_shape, VTERM_PROP_CURSORSHAPE_UNDERLINE);
        }
        ASSERT_EQ(vt.lines_scrolled_off, 0);
        if (size.cols > 80) {
          ASSERT_EQ(vt.At(81, 1).ch, U' ');
        }
      }
    }
  }
}

}  // namespace
