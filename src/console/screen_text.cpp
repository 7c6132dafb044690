#include "console/screen_text.h"

#include <array>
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
  const bool coloured = style == TextStyle::Coloured;
  if (coloured && pens == nullptr) {
    static const Pens kSixteen;
    pens = &kSixteen;
  }
  // Each row's last cell that shows anything, found from its end.
  std::array<int, kRows> ends{};
  int last_row = 0;
  std::size_t cells = 0;
  for (int y = 1; y <= kRows; ++y) {
    int x = kCols;
    while (x > 0 && Blank(screen.at(x, y), style)) --x;
    ends[static_cast<std::size_t>(y - 1)] = x;
    cells += static_cast<std::size_t>(x);
    if (x > 0) last_row = y;
  }

  std::string out;
  // Three bytes a glyph at most, and a line end; colours come on top.
  out.reserve(cells * 3 + static_cast<std::size_t>(last_row) * 2);
  for (int y = 1; y <= last_row; ++y) {
    std::optional<std::uint8_t> sgr;
    for (int x = 1; x <= ends[static_cast<std::size_t>(y - 1)]; ++x) {
      const Cell& cell = screen.at(x, y);
      if (coloured) {
        out += pens->Change(sgr, cell.attr);
        sgr = cell.attr;
      }
      // Most glyphs are one byte: pushed, not appended.
      const std::string_view glyph = GlyphIn(charset, cell.ch);
      if (glyph.size() == 1) {
        out.push_back(glyph.front());
      } else {
        out += glyph;
      }
    }
    // Reset before the line end so a scrolling terminal does not paint the new line.
    if (sgr) out += "\x1b[0m";
    out += coloured ? "\r\n" : "\n";
  }
  return out;
}

}  // namespace platform
