#pragma once
// The bytes a VT-style terminal needs to show the screen model: only the cells that changed
// since the last frame, colours as incremental SGR, CP437 glyphs as UTF-8, the cursor's place
// and look. Pure (no I/O), so what reaches the terminal can be checked without one.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/console/screen.h"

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

// SGR that switches the terminal from attribute `from` (nothing: unknown) to PC attribute `to`.
std::string SgrChange(std::optional<std::uint8_t> from, std::uint8_t to);

class FrameWriter {
 public:
  // The Linux console sets its cursor size with its own codes instead of DECSCUSR.
  explicit FrameWriter(bool linux_console) : linux_(linux_console) {}

  // Takes the terminal over: alternate screen, no autowrap, cleared, cursor hidden.
  std::string Begin();
  // Brings the terminal from the last frame to this one; empty when nothing would change.
  std::string Frame(const Screen& screen, TermSize size);
  // The terminal no longer shows what was sent (resized, resumed): the next frame redraws all.
  void Invalidate() { shown_.clear(); }
  // Gives the terminal back: default colours, the user's cursor, autowrap, the normal screen
  // (on the Linux console, which has none, a cleared screen for the final text).
  std::string End();

 private:
  void Redraw(TermSize size);
  void MoveTo(int col, int row);
  void PutCell(const Cell& cell, int col, int row);

  bool linux_;
  std::string out_;
  // What the terminal shows, by terminal position; empty when not known.
  std::vector<Cell> shown_;
  TermSize size_;
  Viewport view_;
  std::optional<std::uint8_t> sgr_;       // attribute the terminal draws in, if known
  std::optional<int> col_, row_;          // terminal cursor (1-based), if known
  bool visible_ = true;                   // terminal cursor visibility as last sent
  CursorLook shape_ = CursorLook::Unset;  // shape last sent (Unset: the user's own)
  bool shape_changed_ = false;            // ever sent a shape, so End must give it back
};

}  // namespace platform
