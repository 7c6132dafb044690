/*
 * Finds the last row worth keeping, then writes each row up to its last kept cell, so blank rows
 * above it and blanks inside a row survive.
 */
#include "console/screen_text.h"

#include <optional>

namespace platform {

namespace {

bool Blank(const Cell& c, TextStyle style) {
  // Bits 4 to 6 are the background: in coloured text a space with 0x1F gives 0x10 and is kept, one
  // with 0x0F gives 0 and is trimmed.
  return IsBlank(c.ch) && (style == TextStyle::Plain || (c.attr & 0x70) == 0);
}

}  // namespace

std::string ScreenText(const Screen& screen, TextStyle style, const Pens* pens, Charset charset) {
  static const Pens kSixteen;
  if (pens == nullptr) pens = &kSixteen;
  int last_row = 0;
  for (int y = 1; y <= kRows; ++y)
    for (int x = 1; x <= kCols; ++x)
      if (!Blank(screen.at(x, y), style)) last_row = y;

  const bool coloured = style == TextStyle::Coloured;
  std::string out;
  for (int y = 1; y <= last_row; ++y) {
    int last_col = 0;
    for (int x = 1; x <= kCols; ++x)
      if (!Blank(screen.at(x, y), style)) last_col = x;
    std::optional<std::uint8_t> sgr;
    for (int x = 1; x <= last_col; ++x) {
      const Cell& cell = screen.at(x, y);
      if (coloured) {
        out += pens->Change(sgr, cell.attr);
        sgr = cell.attr;
      }
      out += GlyphIn(charset, cell.ch);
    }
    // Reset before the line end so a scrolling terminal does not paint the new line.
    if (sgr) out += "\x1b[0m";
    out += coloured ? "\r\n" : "\n";
  }
  return out;
}

}  // namespace platform
