#pragma once
// The bytes a VT-style terminal needs to show the screen model: only the cells that look
// different from what it shows, colours as incremental SGR in the colours it has, CP437
// glyphs in the terminal's character set, the cursor's place and look. Pure (no I/O), so what
// reaches the terminal can be checked, counted and measured without one.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/pens.h"
#include "console/screen.h"
#include "console/term_caps.h"

namespace platform {

struct TermSize {
  int cols = kCols;
  int rows = kRows;
  bool operator==(const TermSize&) const = default;
};

// The part of the model a terminal of this size shows: model cells x0+1..x0+cols and
// y0+1..y0+rows. A terminal smaller than the model gets the window that holds the cursor,
// moved in steps of half its size so that typing along a line does not redraw every cell.
struct Viewport {
  int x0 = 0, y0 = 0;
  int cols = kCols, rows = kRows;
  bool operator==(const Viewport&) const = default;
};
Viewport ViewportFor(const Screen& screen, TermSize size);

class FrameWriter {
 public:
  explicit FrameWriter(TermCaps caps = TermCaps::Xterm());

  // Takes the terminal over: alternate screen, no autowrap, cursor hidden. The first frame
  // clears the screen.
  std::string Begin();
  // Brings the terminal from the last frame to this one; empty when nothing would change.
  std::string Frame(const Screen& screen, TermSize size);
  // The terminal no longer shows what was sent (resized, resumed): the next frame redraws all.
  void Invalidate() { shown_.clear(); }
  // Gives the terminal back: default colours, the user's cursor, autowrap, a cleared screen
  // (so that the last frame never stays above the final text, alternate screen or not),
  // the normal screen.
  std::string End();
  // The final screen as coloured lines for the normal screen, in the colours the terminal has.
  std::string FinalText(const Screen& screen) const;

  const TermCaps& Caps() const { return caps_; }

 private:
  struct Shown {
    Cell cell;
    bool known = false;  // false: the terminal shows something we cannot name (its default)
  };

  void Clear(const Screen& screen, const Viewport& v);
  // Sends the cells that look different, then places the cursor.
  void Cells(const Screen& screen, const Viewport& v);
  // The shift of the shown rows (new row r = shown row r + k) that makes this frame the
  // shortest; 0 for none.
  int BestScroll(const Screen& screen, const Viewport& v);
  // Scrolls the terminal by k rows (up for k > 0); the rows brought in are blank.
  void Scroll(const Screen& screen, const Viewport& v, int k);
  bool CanScroll(int k) const;
  // The first cell (row-major, 0-based) from which the screen is blank in one look to its
  // end and worth one erase to the end of the screen; -1 for none.
  int EraseToEndFrom(const Screen& screen, const Viewport& v);
  // The same number for cells that look the same.
  std::uint32_t LookKey(const Cell& c) const {
    return IsBlank(c.ch) ? 0x10000u | blank_look_[c.attr]
                         : static_cast<std::uint32_t>(c.ch) << 8 | look_[c.attr];
  }
  void MoveTo(int col, int row);
  void UsePen(std::uint8_t attr);
  void UseBlankPen(std::uint8_t attr);
  void PutCell(const Cell& cell, int col, int row);
  bool Same(const Shown& seen, const Cell& cell) const {
    return seen.known && pens_.LookSame(seen.cell, cell);
  }
  // Blank cells from col on that share the look of `blank` (at most to the row's end).
  int BlankRun(const Screen& screen, const Viewport& v, int col, int row, const Cell& blank) const;
  Shown& At(int col, int row) {
    return shown_[static_cast<std::size_t>((row - 1) * view_.cols + (col - 1))];
  }
  void Shapes(CursorLook look);

  TermCaps caps_;
  Pens pens_;
  // For each attribute, the lowest one drawn alike (as a glyph's pen, as a blank).
  std::array<std::uint8_t, 256> look_{}, blank_look_{};
  std::string out_;
  // What the terminal shows, by terminal position; empty when not known.
  std::vector<Shown> shown_;
  TermSize size_;
  Viewport view_;
  std::optional<std::uint8_t> sgr_;       // attribute the terminal draws in, if known
  std::optional<int> col_, row_;          // terminal cursor (1-based), if known
  bool visible_ = true;                   // terminal cursor visibility as last sent
  CursorLook shape_ = CursorLook::Unset;  // shape last sent (Unset: the user's own)
  bool shape_changed_ = false;            // ever sent a shape, so End must give it back
};

}  // namespace platform
