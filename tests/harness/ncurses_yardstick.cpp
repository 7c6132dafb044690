/*
 * Draws console screens through ncurses into a temporary file and returns the bytes that each
 * frame added. The constructor opens the curses screen and prepares the colour pairs; Frame then
 * fills the window, refreshes it and collects the new output. Curses sends only the difference
 * from what it last drew, so a frame's bytes depend on the frames before it.
 */
#include "harness/ncurses_yardstick.h"

#ifndef NCURSES_WIDECHAR
// Must be set before curses.h is read, which declares the wide-character calls under it.
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>

#include <clocale>
#include <cstdlib>
#include <cwchar>

#include "base/cp437.h"

namespace testing_support {

namespace {

// The PC has blue in bit 0 and red in bit 2, ANSI the reverse, so those bits change places: 1
// becomes 4, and 6 becomes 3.
int AnsiColour(int pc) {
  return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2);
}

wchar_t Glyph(std::uint8_t ch) {
  std::string_view utf8 = platform::Cp437ToUtf8(ch);
  std::mbstate_t st{};
  wchar_t w = L' ';
  std::mbrtowc(&w, utf8.data(), utf8.size(), &st);
  return w;
}

}  // namespace

NcursesYardstick::NcursesYardstick(const char* term, int cols, int rows)
    : cols_(cols), rows_(rows) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  out_ = std::tmpfile();
  in_ = std::fopen("/dev/null", "r");
  // The output is a file, so the size comes from the environment.
  setenv("COLUMNS", std::to_string(cols).c_str(), 1);
  setenv("LINES", std::to_string(rows).c_str(), 1);
  screen_ = newterm(term, out_, in_);
  unsetenv("COLUMNS");
  unsetenv("LINES");
  if (screen_ == nullptr) return;
  start_color();
  sixteen_ = COLORS >= 16;
  // One pair for each PC background and foreground: 8 x 16 (x 8 on eight colours, bold aside).
  for (int attr = 0; attr < 128; ++attr) {
    int fg = attr & 15;
    int bg = (attr >> 4) & 7;
    int colour = sixteen_ ? AnsiColour(fg & 7) + (fg >= 8 ? 8 : 0) : AnsiColour(fg & 7);
    // Pair 0 is reserved by curses, hence the + 1: attribute 0x1F uses pair 32, with background 1
    // turned into 4.
    init_pair(static_cast<short>(attr + 1), static_cast<short>(colour),
              static_cast<short>(AnsiColour(bg)));
  }
}

NcursesYardstick::~NcursesYardstick() {
  // endwin still writes to the output, so the files are closed after it.
  if (screen_ != nullptr) {
    endwin();
    delscreen(static_cast<SCREEN*>(screen_));
  }
  if (out_ != nullptr) std::fclose(out_);
  if (in_ != nullptr) std::fclose(in_);
}

std::string NcursesYardstick::NewBytes() {
  std::fflush(out_);
  std::fseek(out_, 0, SEEK_END);
  long end = std::ftell(out_);
  std::string bytes(static_cast<std::size_t>(end - read_), '\0');
  std::fseek(out_, read_, SEEK_SET);
  std::size_t n = std::fread(bytes.data(), 1, bytes.size(), out_);
  bytes.resize(n);
  // Reading up to the end also leaves the file position there, so the next frame is appended.
  read_ = end;
  return bytes;
}

std::string NcursesYardstick::Frame(const platform::Screen& s) {
  if (screen_ == nullptr) return {};
  for (int y = 1; y <= rows_ && y <= platform::kRows; ++y) {
    for (int x = 1; x <= cols_ && x <= platform::kCols; ++x) {
      const platform::Cell& c = s.at(x, y);
      attr_t attrs = 0;
      if (c.attr & 0x80) attrs |= A_BLINK;
      if (!sixteen_ && (c.attr & 0x08)) attrs |= A_BOLD;
      wchar_t text[2] = {Glyph(c.ch), L'\0'};
      cchar_t cc{};
      setcchar(&cc, text, attrs, static_cast<short>((c.attr & 0x7F) + 1), nullptr);
      mvadd_wch(y - 1, x - 1, &cc);
    }
  }
  move(s.cursor_y - 1, s.cursor_x - 1);
  refresh();
  return NewBytes();
}

}  // namespace testing_support
