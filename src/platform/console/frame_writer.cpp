#include "platform/console/frame_writer.h"

#include <algorithm>

#include "platform/console/cp437.h"

namespace platform {

namespace {

// The PC numbers its colours blue-green-red from bit 0, ANSI red-green-blue.
int AnsiColour(int pc) {
  return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2);
}

int FgCode(std::uint8_t attr) {
  int fg = attr & 0x0F;
  return fg < 8 ? 30 + AnsiColour(fg) : 90 + AnsiColour(fg - 8);
}
int BgCode(std::uint8_t attr) {
  return 40 + AnsiColour((attr >> 4) & 7);
}
bool Blinks(std::uint8_t attr) {
  return (attr & 0x80) != 0;
}

void AddParam(std::string& params, int n) {
  if (!params.empty()) params += ';';
  params += std::to_string(n);
}

// Offset of a window of `avail` cells over `total` that shows position `pos` (1-based).
int WindowOffset(int pos, int total, int avail) {
  if (avail >= total) return 0;
  int step = std::max(1, avail / 2);
  int off = 0;
  while (pos - off > avail) off += step;
  return std::min(off, total - avail);
}

}  // namespace

Viewport ViewportFor(const Screen& screen, TermSize size) {
  Viewport v;
  v.cols = std::clamp(size.cols, 1, kCols);
  v.rows = std::clamp(size.rows, 1, kRows);
  v.x0 = WindowOffset(screen.cursor_x, kCols, v.cols);
  v.y0 = WindowOffset(screen.cursor_y, kRows, v.rows);
  return v;
}

std::string SgrChange(std::optional<std::uint8_t> from, std::uint8_t to) {
  std::string params;
  if (!from) {
    // Whatever else the terminal had set (bold, reverse, ...) goes too.
    params.assign(1, '0');
    AddParam(params, FgCode(to));
    AddParam(params, BgCode(to));
    if (Blinks(to)) AddParam(params, 5);
  } else {
    if (FgCode(*from) != FgCode(to)) AddParam(params, FgCode(to));
    if (BgCode(*from) != BgCode(to)) AddParam(params, BgCode(to));
    if (Blinks(*from) != Blinks(to)) AddParam(params, Blinks(to) ? 5 : 25);
    if (params.empty()) return {};
  }
  return "\x1b[" + params + "m";
}

std::string FrameWriter::Begin() {
  shown_.clear();
  sgr_.reset();
  col_ = row_ = 1;
  visible_ = false;
  shape_ = CursorLook::Unset;  // the terminal shows the user's own cursor until we set one
  // Autowrap off: a glyph some terminal draws wide in the last column cannot scroll the screen.
  return "\x1b[?1049h\x1b[?7l\x1b[0m\x1b[H\x1b[2J\x1b[?25l";
}

void FrameWriter::MoveTo(int col, int row) {
  if (col_ == col && row_ == row) return;
  out_ += "\x1b[";
  if (row != 1 || col != 1) out_ += std::to_string(row);
  if (col != 1) {
    out_ += ';';
    out_ += std::to_string(col);
  }
  out_ += 'H';
  col_ = col;
  row_ = row;
}

void FrameWriter::PutCell(const Cell& cell, int col, int row) {
  MoveTo(col, row);
  out_ += SgrChange(sgr_, cell.attr);
  sgr_ = cell.attr;
  out_ += Cp437ToUtf8(cell.ch);
  // In the last column the terminal holds the cursor there (or wraps it): go by CUP next time.
  if (col < size_.cols)
    col_ = col + 1;
  else
    col_.reset();
}

void FrameWriter::Redraw(TermSize size) {
  if (visible_) {
    out_ += "\x1b[?25l";
    visible_ = false;
  }
  out_ += "\x1b[0m\x1b[H\x1b[2J";
  sgr_.reset();
  col_ = row_ = 1;
  size_ = size;
}

std::string FrameWriter::Frame(const Screen& screen, TermSize size) {
  out_.clear();
  Viewport v = ViewportFor(screen, size);
  bool all = shown_.empty() || size != size_;
  if (all) {
    Redraw(size);
    shown_.assign(static_cast<std::size_t>(v.cols * v.rows), Cell{});
  }
  view_ = v;

  for (int r = 1; r <= v.rows; ++r) {
    for (int c = 1; c <= v.cols; ++c) {
      const Cell& cell = screen.at(v.x0 + c, v.y0 + r);
      Cell& seen = shown_[static_cast<std::size_t>((r - 1) * v.cols + (c - 1))];
      if (!all && seen == cell) continue;
      if (visible_) {
        out_ += "\x1b[?25l";
        visible_ = false;
      }
      PutCell(cell, c, r);
      seen = cell;
    }
  }

  MoveTo(screen.cursor_x - v.x0, screen.cursor_y - v.y0);

  CursorLook look = screen.look;
  if (look == CursorLook::Underline || look == CursorLook::Block) {
    if (shape_ != look) {
      bool under = look == CursorLook::Underline;
      if (linux_)
        out_ += under ? "\x1b[?2c" : "\x1b[?6c";
      else
        out_ += under ? "\x1b[3 q" : "\x1b[1 q";
      shape_ = look;
      shape_changed_ = true;
    }
  } else if (look == CursorLook::Unset && shape_ != CursorLook::Unset) {
    out_ += linux_ ? "\x1b[?0c" : "\x1b[0 q";
    shape_ = CursorLook::Unset;
  }

  bool want_visible = look != CursorLook::Hidden;
  if (want_visible != visible_) {
    out_ += want_visible ? "\x1b[?25h" : "\x1b[?25l";
    visible_ = want_visible;
  }
  return std::move(out_);
}

std::string FrameWriter::End() {
  std::string s = "\x1b[0m";
  if (shape_changed_) s += linux_ ? "\x1b[?0c" : "\x1b[0 q";
  s += "\x1b[?25h\x1b[?7h\x1b[?1049l";
  // The Linux console has no alternate screen: the last frame is still up, and the final text
  // that follows would show it twice.
  if (linux_) s += "\x1b[H\x1b[2J";
  shown_.clear();
  shape_ = CursorLook::Unset;
  shape_changed_ = false;
  visible_ = true;
  return s;
}


}  // namespace platform
