// Random coded texts through the writer, each compared cell by cell with a small model of the
// PC screen, the colour codes and the ANSI rules written out step by step here, apart from
// the program's own code: the two must agree on every cell, the cursor, the colours and the
// bells.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "harness/console_fixture.h"
#include "screen/coded_writer.h"

namespace {

using testing_support::ConsoleFixture;

// ---- The model ----------------------------------------------------------------------------

// The PC text screen as its BIOS behaves: 80 x 25 cells, positions counted from 1.
struct ModelScreen {
  struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
  };
  std::array<std::array<Cell, 81>, 26> cell{};  // [row][column], row 0 and column 0 unused
  int x = 1, y = 1;
  std::uint8_t attr = 0x07;
  int bells = 0;

  // A target off the screen is dropped, not moved to the nearest edge. This also covers a restore
  // with nothing saved: the saved place starts as 0,0, so the cursor stays where it is.
  void MoveCursor(int col, int row) {
    if (col >= 1 && col <= 80 && row >= 1 && row <= 25) x = col, y = row;
  }
  void ClearScreen() {
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c) cell[r][c] = {' ', attr};
    x = y = 1;
  }
  void ClearToLineEnd() {
    for (int c = x; c <= 80; ++c) cell[y][c] = {' ', attr};
  }
  void SetForeground(int n) {
    // From 16 up, the colour is its low four bits with the blink bit set: 20 gives 0x84, and 14 +
    // 128 gives 0x8E. Below 16 the blink bit is cleared, because only the background bits of the
    // old attribute are kept.
    int f = n < 16 ? n : ((n & 15) | 0x80);
    attr = static_cast<std::uint8_t>((attr & 0x70) | f);
  }
  // The mask 0x8F keeps blink and foreground, so 0x07 with background 1 becomes 0x17. Background 8
  // wraps round to 0.
  void SetBackground(int n) { attr = static_cast<std::uint8_t>((attr & 0x8F) | ((n & 7) * 16)); }
  void LineFeed() {
    if (y < 25) {
      ++y;
      return;
    }
    // Going from the top down, each row is copied before it is overwritten. The cursor stays on
    // row 25, and the freed row takes the attribute now in force, background included.
    for (int r = 1; r < 25; ++r) cell[r] = cell[r + 1];
    for (int c = 1; c <= 80; ++c) cell[25][c] = {' ', attr};
  }
  void PutChar(std::uint8_t ch) {
    if (ch == 7) {
      ++bells;
    } else if (ch == 8) {
      if (x > 1) --x;
    } else if (ch == 13) {
      x = 1;
    } else if (ch == 10) {
      LineFeed();
    } else {
      cell[y][x] = {ch, attr};
      // The wrap comes at once after column 80, not with the next character, so a glyph written at
      // 80,25 scrolls the screen.
      if (++x > 80) {
        x = 1;
        LineFeed();
      }
    }
  }
  void PutText(const std::string& s) {
    for (char c : s) PutChar(static_cast<std::uint8_t>(c));
  }
  void NewLine() {
    PutChar(13);
    PutChar(10);
  }
};

// The coded writer and the ANSI rules, as the steps read, over 1-based texts.
struct ModelWriter {
  ModelScreen scr;

  // Capture.
  bool capturing = false, esc_pending = false;
  // The text collected after the escape, starting with the bracket itself. That is why parameters
  // are read from position 2.
  std::string buffer;
  // Interpreter.
  bool bright = false, blink = false, reset = false, touched = false, fore = false, back = false;
  // These last from one text to the next, unlike bright and blink. last_fore is an index in ANSI
  // order, not a PC colour, and goes through the two tables below.
  int last_fore = 0, saved_col = 0, saved_row = 0;

  // ANSI and PC number the colours differently: parameter 33 is index 3, which is PC colour 6, or
  // 14 when bright.
  static constexpr int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  static constexpr int kPcBright[8] = {8, 12, 10, 14, 9, 13, 11, 15};

  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  // Letters not listed here, such as the l and n of other terminals' sequences, do not end a
  // capture. The text after them is swallowed until a listed character or a return comes.
  static bool IsFinal(char c) {
    return std::string("ABCDHJKfkmsu\x0e").find(c) != std::string::npos;
  }

  void ResetCapture() {
    capturing = false;
    buffer.clear();
    bright = blink = false;
  }

  void WriteCoded(std::string text) {
    if (text.size() > 255) text.resize(255);
    ResetCapture();
    const int n = static_cast<int>(text.size());
    auto at = [&](int i) { return text[static_cast<std::size_t>(i - 1)]; };
    for (int i = 1; i <= n; ++i) {
      char c = at(i);
      // This and the next three branches come before the test for a capture, so clears, tabs and
      // colour codes work even inside an unfinished sequence and do not enter the buffer. In ESC [
      // `% 1 m, the buffer holds just [1m.
      if (c == 12) {
        scr.ClearScreen();
      } else if (c == 9) {
        // Writes at least one blank and stops at a column divisible by 8: from column 1 that is
        // seven blanks, to column 8, and from column 8 it is eight, to column 16.
        do scr.PutChar(' ');
        while (scr.x % 8 != 0);
      } else if (c == 27) {
        // The buffer is not emptied here, so whatever an earlier sequence left in it stands in
        // front of the new one.
        capturing = esc_pending = true;
      } else if (c == '`') {
        // A backquote that ends the text shows nothing. Otherwise it uses up the next character,
        // and an unknown one disappears with it.
        if (i == n) continue;
        ++i;
        char code = at(i);
        if (code == '*')
          scr.SetForeground(0);
        else if (code >= '1' && code <= '9')
          scr.SetForeground(code - '0');
        else if (code == '0')
          scr.SetForeground(10);
        else if (code == '!')
          scr.SetForeground(11);
        else if (code == '@')
          scr.SetForeground(12);
        else if (code == '#')
          scr.SetForeground(13);
        else if (code == '$')
          scr.SetForeground(14);
        else if (code == '%')
          scr.SetForeground(15);
        else if (code == 'b')
          scr.SetForeground(20);
        else if (code == 'c' || code == 'C') {
          scr.ClearScreen();
          // The clear also gives up any open sequence and drops bright and blink. The two new
          // lines then leave the cursor at 1,3.
          ResetCapture();
          scr.NewLine();
          scr.NewLine();
        } else if (code == '\\') {
          scr.NewLine();
        } else if (code == 'r' && i < n) {
          // The character after `r is used up even when it is no background digit.
          ++i;
          char d = at(i);
          if (d >= '0' && d <= '8') scr.SetBackground(d - '0');
        }
      } else if (!capturing) {
        scr.PutChar(static_cast<std::uint8_t>(c));
      } else if (esc_pending && c != '[') {
        // An escape without its bracket is drawn as glyph 27, and the character that showed it to
        // be broken is lost. A, ESC, x, B therefore fills three cells and leaves the cursor in
        // column 4.
        bright = blink = capturing = false;
        buffer.clear();
        scr.PutChar(27);
      } else {
        esc_pending = false;
        if (buffer.size() < 255) buffer += c;
        // A return ends the capture but leaves the buffer full. ESC [1, a return and ESC [31m are
        // then interpreted together as one list, so the 1 makes the red bright: colour 12.
        if (c == 13) capturing = false;
        if (IsFinal(c)) {
          capturing = false;
          Interpret(buffer);
          buffer.clear();
        }
      }
    }
  }

  void WriteCodedLine(const std::string& text) {
    WriteCoded(text);
    scr.NewLine();
  }

  // Reads a count at j of seq: one or two digits, 1 when there is none.
  static int Count(const std::string& seq, int j, int* digits = nullptr) {
    auto at = [&](int k) {
      return k >= 1 && k <= static_cast<int>(seq.size()) ? seq[static_cast<std::size_t>(k - 1)]
                                                         : '\0';
    };
    int d = 0, v = 1;
    if (IsDigit(at(j))) {
      v = at(j) - '0';
      d = 1;
      // No third digit is read, so 123 counts as 12. A written 0 stays 0, and a cursor move by it
      // goes nowhere.
      if (IsDigit(at(j + 1))) v = v * 10 + (at(j + 1) - '0'), d = 2;
    }
    if (digits) *digits = d;
    return v;
  }

  void Interpret(const std::string& seq) {
    const int len = static_cast<int>(seq.size());
    const char f = seq.back();
    const int x = scr.x, y = scr.y;
    if (f == 'K' || f == 'k') {
      scr.ClearToLineEnd();
    } else if (f == 's') {
      saved_col = x, saved_row = y;
    } else if (f == 'u') {
      scr.MoveCursor(saved_col, saved_row);
    } else if (f == 'A') {
      // A move that would leave the screen is dropped whole, not shortened to the edge. The other
      // three directions do the same.
      if (y - Count(seq, 2) >= 1) scr.MoveCursor(x, y - Count(seq, 2));
    } else if (f == 'B') {
      if (y + Count(seq, 2) <= 25) scr.MoveCursor(x, y + Count(seq, 2));
    } else if (f == 'C') {
      if (x + Count(seq, 2) <= 80) scr.MoveCursor(x + Count(seq, 2), y);
    } else if (f == 'D') {
      if (x - Count(seq, 2) >= 1) scr.MoveCursor(x - Count(seq, 2), y);
    } else if (f == 'H' || f == 'f') {
      int digits = 0;
      int row = Count(seq, 2, &digits);
      // The column starts after the bracket, the row's digits and one separator, whatever
      // character that is. In [5;10H it starts at position 4 and gives 10. In [123H position 5 is
      // the final letter, so the column is 1 and the row 12.
      int pos = digits == 2 ? 5 : digits == 1 ? 4 : 3;
      int col = pos < len ? Count(seq, pos) : 1;
      scr.MoveCursor(col, row);
    } else if (f == 'm' || f == 'J') {
      Colours(seq);
    } else if (f == 14) {
      // The buffer is printed as plain text, bracket and final character included, so ESC [12 and
      // byte 14 shows four glyphs before the new line.
      scr.PutText(seq);
      scr.NewLine();
    }
  }

  void Colours(const std::string& seq) {
    const int len = static_cast<int>(seq.size());
    auto at = [&](int k) { return k <= len ? seq[static_cast<std::size_t>(k - 1)] : '\0'; };
    int i = 2;
    do {
      if (IsDigit(at(i))) {
        int p = at(i) - '0';
        ++i;
        // The step after the if skips either the second digit or the separator. A third digit thus
        // starts a new parameter: [38;5;200m is read as 38, 5, 20 and 0, and its last 0 causes a
        // reset.
        if (IsDigit(at(i))) p = p * 10 + (at(i) - '0');
        Attribute(p);
      }
      ++i;
    } while (i < len);
    // The reset is settled after the whole list, so colours named in the same list survive it:
    // 0;1;5;33;44 keeps its blinking yellow on blue, 0x9E. Without a foreground it falls back to
    // 7, with bright and blink applied again if they were set.
    if (reset) {
      if (!fore) {
        scr.SetForeground(7);
        last_fore = 7;
        if (!back) scr.SetBackground(0);
      }
      if (bright && !fore) scr.SetForeground(kPcBright[last_fore]);
      if (blink && !fore) scr.SetForeground(kPc[last_fore] + 128);
      if (blink && bright && !fore) scr.SetForeground(kPcBright[last_fore] + 128);
      if (fore && !back) scr.SetBackground(0);
    }
    // A list with no parameter that sets touched, an empty one included, brightens the last
    // foreground. At the start last_fore is 0, so ESC [m gives colour 8.
    if (!touched) scr.SetForeground(kPcBright[last_fore]);
    if (bright && !fore) scr.SetForeground(kPcBright[last_fore]);
    reset = touched = fore = back = false;
  }

  void Attribute(int p) {
    if (p == 0) {
      touched = true;
      blink = bright = false;
      reset = true;
    } else if (p == 1) {
      bright = true;
    } else if (p == 2) {
      scr.ClearScreen();
      touched = true;
    } else if (p == 5) {
      blink = touched = true;
    } else if (p >= 30 && p <= 37) {
      touched = fore = true;
      int k = p - 30;
      last_fore = k;
      // Bright and blink count here only if they were set earlier. In 31;5 the red is already set,
      // without blink, when the 5 arrives, so the attribute ends as 0x04. The 5 does affect a
      // foreground named later in the same text.
      if (bright && blink)
        scr.SetForeground(kPcBright[k] + 128);
      else if (bright)
        scr.SetForeground(kPcBright[k]);
      else if (blink)
        scr.SetForeground(kPc[k] + 128);
      else
        scr.SetForeground(kPc[k]);
    } else if (p >= 40 && p <= 47) {
      touched = true;
      scr.SetBackground(kPc[p - 40]);
      back = true;
    }
  }
};

// ---- Random texts ------------------------------------------------------------------------

class TextMaker {
 public:
  // The standard fixes the numbers of mt19937 but not how uniform_int_distribution uses them, so a
  // seed is sure to give the same texts again only with the same standard library.
  explicit TextMaker(std::uint32_t seed) : rng_(seed) {}

  std::string Text() {
    std::string t;
    // One text in four aims at 8 bytes or fewer. The rest aim at up to 280, so some pass the
    // 255-byte limit and are cut in the middle of a code or sequence.
    const int target = Pick(0, 3) == 0 ? Pick(0, 8) : Pick(10, 280);
    while (static_cast<int>(t.size()) < target) t += Piece();
    return t;
  }
  bool Coin(int one_in) { return Pick(1, one_in) == 1; }

 private:
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  char Any(const std::string& from) {
    return from[static_cast<std::size_t>(Pick(0, static_cast<int>(from.size()) - 1))];
  }
  std::string Num(int hi) { return std::to_string(Pick(0, hi)); }

  std::string Param() {
    switch (Pick(0, 6)) {
      case 0: return Num(1) == "0" ? "0" : "1";
      case 1: return "5";
      case 2: return std::to_string(30 + Pick(0, 7));
      case 3: return std::to_string(40 + Pick(0, 7));
      case 4: return Pick(0, 9) == 0 ? "2" : "7";
      case 5: return Num(130);
      default: return "";
    }
  }

  std::string Piece() {
    const std::string esc = "\x1b";
    switch (Pick(0, 15)) {
      case 0:
      case 1: {  // plain words
        std::string s;
        for (int n = Pick(1, 12); n > 0; --n)
          s += static_cast<char>(Pick(0, 4) ? Pick('a', 'z') : ' ');
        return s;
      }
      case 2: {  // any single byte: CP437 glyphs and control characters alike
        char c = static_cast<char>(Pick(0, 255));
        // Three out of four form feeds become an x, which leaves more on the screen to compare.
        return c == 12 && Pick(0, 3) ? "x" : std::string(1, c);
      }
      case 3: {  // colour codes, the background code with and without its digit
        std::string s = "`";
        s += Any("*0123456789!@#$%bcC\\rRZ`a");
        // R is not a code, so it vanishes while the character after it is printed. With r that
        // character is used up.
        if (s.back() == 'r' || s.back() == 'R') s += Any("0123456789x");
        return s;
      }
      case 4:
      case 5: {  // colour lists
        std::string s = esc + "[";
        for (int n = Pick(0, 5); n > 0; --n)
          s += Param() + (Pick(0, 5) ? ";" : std::string(1, Any(":, ")));
        if (!s.empty() && s.back() == ';' && Pick(0, 1)) s.pop_back();
        return s + (Pick(0, 12) ? "m" : "J");
      }
      case 6: {  // cursor moves
        std::string s = esc + "[";
        if (Pick(0, 2)) s += Num(Pick(0, 1) ? 12 : 120);
        return s + Any("ABCD");
      }
      case 7: {  // positions, on and off the screen
        std::string s = esc + "[";
        if (Pick(0, 4)) s += Num(Pick(0, 3) ? 25 : 130);
        if (Pick(0, 4)) s += Any(";;;:x");
        if (Pick(0, 3)) s += Num(Pick(0, 3) ? 80 : 130);
        return s + Any("Hf");
      }
      case 8:  // save and restore
        return esc + "[" + (Pick(0, 3) ? "" : Num(9)) + Any("su");
      case 9:  // clear to the line end
        return esc + "[" + (Pick(0, 1) ? "" : Num(2)) + Any("Kk");
      case 10:  // broken: a foreign introducer, or a sequence given up at a return
        return Pick(0, 1) ? esc + Any("]P(O7c\\x") : esc + "[" + Num(40) + "\r";
      case 11:  // unterminated, to the end of the text
        return esc + "[" + Num(99) + Any(";?");
      case 12: {  // what other terminals understand: titles, paste and mouse modes, 256 colours
        const char* foreign[] = {
            "\x1b]0;Owned\x07", "\x1b]2;x\x1b\\", "\x1b[?2004h",    "\x1b[?2004l",    "\x1b[?1000h",
            "\x1b[?25l",        "\x1b[6n",        "\x1b[38;5;200m", "\x1bP1$r\x1b\\", "\x1b(0"};
        return foreign[Pick(0, 9)];
      }
      case 13:  // written out as text
        return esc + "[" + Num(99) + "\x0e";
      case 14: return std::string(1, Any("\t\t\t\r\n\b\a"));
      default: return Pick(0, 7) ? esc : "\f";
    }
  }

  std::mt19937 rng_;
};

std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    // The backslash is escaped as well, so that a \x in the output can stand only for an escaped
    // byte.
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

// The first difference between the program's screen and the model's, or "".
std::string Difference(const ConsoleFixture& f, const ModelWriter& m) {
  const platform::Screen& s = f.con.Model();
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x) {
      const auto& want = m.scr.cell[y][x];
      const auto& got = s.at(x, y);
      if (got.ch != want.ch || got.attr != want.attr)
        return "cell " + std::to_string(x) + "," + std::to_string(y) + ": " +
               std::to_string(got.ch) + "/" + std::to_string(got.attr) + " instead of " +
               std::to_string(want.ch) + "/" + std::to_string(want.attr);
    }
  if (s.cursor_x != m.scr.x || s.cursor_y != m.scr.y)
    return "cursor " + std::to_string(s.cursor_x) + "," + std::to_string(s.cursor_y) +
           " instead of " + std::to_string(m.scr.x) + "," + std::to_string(m.scr.y);
  if (f.con.TextAttr() != m.scr.attr)
    return "TextAttr " + std::to_string(f.con.TextAttr()) + " instead of " +
           std::to_string(m.scr.attr);
  // Both counts run from the start of the run, so they are compared as totals and not per text.
  if (static_cast<int>(f.keys.Tones().size()) != m.scr.bells)
    return std::to_string(f.keys.Tones().size()) + " bells instead of " +
           std::to_string(m.scr.bells);
  return "";
}

// Runs of texts on one screen, so that what lasts from text to text (the last foreground,
// the saved place, the colours) is compared too.
TEST(AnsiRandomTexts, EveryCellAndTheCursorAsTheRulesGive) {
  constexpr int kRuns = 60;
  constexpr int kTextsPerRun = 8;
  for (int run = 0; run < kRuns; ++run) {
    TextMaker maker(static_cast<std::uint32_t>(20261222 + run));
    ConsoleFixture f;
    ModelWriter m;
    for (int t = 0; t < kTextsPerRun; ++t) {
      std::string text = maker.Text();
      // Str255 holds at most 255 characters. The model gets the uncut text and shortens it itself.
      platform::Str255 coded{std::string_view(text)};
      bool line = maker.Coin(4);
      if (line) {
        f.out.WriteCodedLine(coded);
        m.WriteCodedLine(text);
      } else {
        f.out.WriteCoded(coded);
        m.WriteCoded(text);
      }
      std::string diff = Difference(f, m);
      // The run must stop at the first difference, because later texts would start from two
      // different states.
      ASSERT_EQ(diff, "") << "run " << run << ", text " << t << (line ? " (line)" : "") << ": "
                          << Printable(text.substr(0, 255));
    }
  }
}

// The model itself, on cases whose outcome is written down, so that a fault shared by the
// model and the program would not pass unseen.
TEST(AnsiRandomTexts, TheModelAgreesWithKnownCases) {
  struct Case {
    const char* text;
    int x, y;
    std::uint8_t attr;
  };
  // Each outcome was worked out by hand from the rules. In the case with `r0`c`r1 the clear and
  // two new lines give 1,3, and the background set afterwards gives 0x17. Moving up 2 from 10,5
  // gives 10,3.
  const Case cases[] = {
      {"\x1b[0;1;5;33;44m", 1, 1, 0x9E}, {"\x1b[31;5m", 1, 1, 0x04},
      {"\x1b[123H", 1, 12, 0x07},        {"\x1b[5;10H\x1b[2A", 10, 3, 0x07},
      {"A\x1bxB", 4, 1, 0x07},           {"\x1b[1\r\x1b[31m", 1, 1, 0x0C},
      {"\x1b[`%1m", 1, 1, 0x08},         {"`r0`c`r1", 1, 3, 0x17},
      {"\t\x1b[12\x0e", 1, 2, 0x07},
  };
  for (const Case& c : cases) {
    ModelWriter m;
    m.WriteCoded(c.text);
    EXPECT_EQ(m.scr.x, c.x) << Printable(c.text);
    EXPECT_EQ(m.scr.y, c.y) << Printable(c.text);
    EXPECT_EQ(m.scr.attr, c.attr) << Printable(c.text);
  }
}

}  // namespace
