#include "console/frame_writer.h"

#include <algorithm>
#include <array>

#include "console/charset.h"
#include "console/screen_text.h"

namespace platform {

namespace {

// Offset of a window of `avail` cells over `total` that shows position `pos` (1-based).
int WindowOffset(int pos, int total, int avail) {
  if (avail >= total) return 0;
  int step = std::max(1, avail / 2);
  int off = 0;
  while (pos - off > avail) off += step;
  return std::min(off, total - avail);
}

std::string Csi(int n, char final_byte) {
  std::string s = "\x1b[";
  if (n != 1) s += std::to_string(n);
  s += final_byte;
  return s;
}

std::string Cup(int col, int row) {
  std::string s = "\x1b[";
  if (row != 1 || col != 1) s += std::to_string(row);
  if (col != 1) {
    s += ';';
    s += std::to_string(col);
  }
  s += 'H';
  return s;
}

// Below this many blanks, writing them costs less than erasing them and moving on.
constexpr int kEraseCharsFrom = 8;

}  // namespace

Viewport ViewportFor(const Screen& screen, TermSize size) {
  Viewport v;
  v.cols = std::clamp(size.cols, 1, kCols);
  v.rows = std::clamp(size.rows, 1, kRows);
  v.x0 = WindowOffset(screen.cursor_x, kCols, v.cols);
  v.y0 = WindowOffset(screen.cursor_y, kRows, v.rows);
  return v;
}

FrameWriter::FrameWriter(TermCaps caps) : caps_(std::move(caps)), pens_(caps_) {
  for (int a = 0; a < 256; ++a) {
    const auto attr = static_cast<std::uint8_t>(a);
    int b = 0;
    while (pens_.Of(static_cast<std::uint8_t>(b)) != pens_.Of(attr)) ++b;
    look_[attr] = static_cast<std::uint8_t>(b);
    b = 0;
    while (pens_.BlankOf(static_cast<std::uint8_t>(b)) != pens_.BlankOf(attr)) ++b;
    blank_look_[attr] = static_cast<std::uint8_t>(b);
  }
}

std::string FrameWriter::Begin() {
  shown_.clear();
  sgr_.reset();
  col_.reset();
  row_.reset();
  shape_ = CursorLook::Unset;  // the terminal shows the user's own cursor until we set one
  std::string s = caps_.enter_alt;
  // A scroll region some other program left set would hold our scrolling to part of the screen.
  if (caps_.scroll_margins) s += "\x1b[r";
  // Autowrap off: a glyph some terminal draws wide in the last column cannot scroll the screen.
  if (caps_.autowrap_control) s += "\x1b[?7l";
  if (caps_.cursor_visibility) s += "\x1b[?25l";
  visible_ = !caps_.cursor_visibility;
  return s;
}

void FrameWriter::MoveTo(int col, int row) {
  if (col_ == col && row_ == row) return;
  std::string best = Cup(col, row);
  auto consider = [&](std::string s) {
    if (s.size() < best.size()) best = std::move(s);
  };
  if (row_ && col_ && *row_ == row) {
    const int dx = col - *col_;
    if (dx > 0) {
      consider(Csi(dx, 'C'));
      // A few cells the terminal already shows in the pen in use: writing them again is shorter.
      if (dx <= 3 && sgr_) {
        std::string again;
        for (int c = *col_; c < col; ++c) {
          const Shown& s = At(c, row);
          const bool blank_alike =
              IsBlank(s.cell.ch) && pens_.BlankOf(s.cell.attr) == pens_.BlankOf(*sgr_);
          const bool same_pen = s.cell.attr == *sgr_ && s.cell.ch >= 0x20 && s.cell.ch < 0x7F;
          if (!s.known || !(blank_alike || same_pen)) {
            again.clear();
            break;
          }
          again += blank_alike ? ' ' : static_cast<char>(s.cell.ch);
        }
        if (!again.empty()) consider(again);
      }
    } else {
      consider(Csi(-dx, 'D'));
      std::string home = "\r";
      if (col != 1) home += Csi(col - 1, 'C');
      consider(std::move(home));
    }
  } else if (row_ && *row_ < row && row - *row_ <= 2 && col == 1) {
    std::string s = "\r";
    for (int r = *row_; r < row; ++r) s += '\n';
    consider(s);
  }
  out_ += best;
  col_ = col;
  row_ = row;
}

void FrameWriter::UsePen(std::uint8_t attr) {
  out_ += pens_.Change(sgr_, attr);
  sgr_ = attr;
}

void FrameWriter::UseBlankPen(std::uint8_t attr) {
  // For an erase or a blank only the background counts; keep the pen if it has that.
  if (sgr_ && pens_.BlankOf(*sgr_) == pens_.BlankOf(attr)) return;
  UsePen(attr);
}

void FrameWriter::PutCell(const Cell& cell, int col, int row) {
  // Without a way to turn autowrap off, only a terminal that holds the cursor in the last
  // column may be written in its bottom-right cell; on any other it would scroll.
  if (col == size_.cols && row == size_.rows && !caps_.autowrap_control && !caps_.eats_newline)
    return;
  MoveTo(col, row);
  if (IsBlank(cell.ch))
    UseBlankPen(cell.attr);
  else
    UsePen(cell.attr);
  out_ += GlyphIn(caps_.charset, cell.ch);
  At(col, row) = {cell, true};
  // In the last column the terminal holds the cursor there (or wraps it): go by CUP next time.
  if (col < size_.cols) {
    col_ = col + 1;
  } else {
    col_.reset();
    row_.reset();
  }
}

void FrameWriter::Clear(const Screen& screen, const Viewport& v) {
  if (visible_ && caps_.cursor_visibility) {
    out_ += "\x1b[?25l";
    visible_ = false;
  }
  // Erasing paints the current background where the terminal has bce: clear in the one
  // most blanks of the window have, and they need not be sent at all.
  std::array<int, 256> count{};
  for (int r = 1; r <= v.rows; ++r)
    for (int c = 1; c <= v.cols; ++c) {
      const Cell& cell = screen.at(v.x0 + c, v.y0 + r);
      if (IsBlank(cell.ch)) ++count[cell.attr & 0x70];
    }
  const auto most =
      static_cast<std::uint8_t>(std::max_element(count.begin(), count.end()) - count.begin());
  const std::uint8_t clear_attr = most | 0x07;
  if (caps_.back_colour_erase) {
    UsePen(clear_attr);
  } else {
    out_ += "\x1b[0m";
    sgr_.reset();
  }
  out_ += "\x1b[H\x1b[2J";
  col_ = row_ = 1;
  shown_.assign(static_cast<std::size_t>(v.cols * v.rows),
                Shown{Cell{' ', clear_attr}, caps_.back_colour_erase});
}

int FrameWriter::BlankRun(const Screen& screen, const Viewport& v, int col, int row,
                          const Cell& blank) const {
  const Pen look = pens_.BlankOf(blank.attr);
  int n = 0;
  for (int c = col; c <= v.cols; ++c, ++n) {
    const Cell& cell = screen.at(v.x0 + c, v.y0 + row);
    if (!IsBlank(cell.ch) || pens_.BlankOf(cell.attr) != look) break;
  }
  return n;
}

std::string FrameWriter::Frame(const Screen& screen, TermSize size) {
  out_.clear();
  const Viewport v = ViewportFor(screen, size);
  const bool all = shown_.empty() || size != size_;
  size_ = size;
  view_ = v;
  if (all) {
    Clear(screen, v);
  } else if (const int k = BestScroll(screen, v); k != 0) {
    Scroll(screen, v, k);
  }
  Cells(screen, v);
  Shapes(screen.look);
  return std::move(out_);
}

int FrameWriter::EraseToEndFrom(const Screen& screen, const Viewport& v) {
  // The erase reaches the terminal's end, so the window must be all of it, and the blanks
  // must come out in a background we can name.
  if (!caps_.back_colour_erase || !caps_.erases_screen) return -1;
  if (v.cols != size_.cols || v.rows != size_.rows) return -1;
  const int total = v.cols * v.rows;
  auto cell = [&](int i) -> const Cell& {
    return screen.at(v.x0 + i % v.cols + 1, v.y0 + i / v.cols + 1);
  };
  const Cell& last = cell(total - 1);
  if (!IsBlank(last.ch)) return -1;
  const std::uint32_t look = LookKey(last);
  int from = total - 1;
  while (from > 0 && LookKey(cell(from - 1)) == look) --from;
  int first = -1, need = 0;
  for (int i = from; i < total; ++i)
    if (!Same(shown_[static_cast<std::size_t>(i)], cell(i))) {
      if (first < 0) first = i;
      ++need;
    }
  // A few blanks cost less written than erased.
  return need > 3 ? first : -1;
}

void FrameWriter::Cells(const Screen& screen, const Viewport& v) {
  const bool erase = caps_.back_colour_erase;
  const int erase_from = EraseToEndFrom(screen, v);
  bool erased = false;
  for (int r = 1; r <= v.rows && !erased; ++r) {
    for (int c = 1; c <= v.cols; ++c) {
      const int index = (r - 1) * v.cols + (c - 1);
      const Cell& cell = screen.at(v.x0 + c, v.y0 + r);
      if (index == erase_from) {
        MoveTo(c, r);
        UseBlankPen(cell.attr);
        out_ += "\x1b[J";
        for (int i = index; i < v.cols * v.rows; ++i)
          shown_[static_cast<std::size_t>(i)] = {
              screen.at(v.x0 + i % v.cols + 1, v.y0 + i / v.cols + 1), true};
        erased = true;
        break;
      }
      if (Same(At(c, r), cell)) continue;
      if (erase && IsBlank(cell.ch)) {
        int run = BlankRun(screen, v, c, r, cell);
        if (erase_from > index) run = std::min(run, erase_from - index);
        // How many of those the terminal does not show already.
        int need = 0;
        for (int i = 0; i < run; ++i)
          if (!Same(At(c + i, r), screen.at(v.x0 + c + i, v.y0 + r))) ++need;
        const bool to_end = c + run - 1 == v.cols && v.cols == size_.cols;
        const bool use_el = to_end && caps_.erases_line && need > 3;
        const bool use_ech = !use_el && caps_.erases_chars && need >= kEraseCharsFrom;
        if (use_el || use_ech) {
          MoveTo(c, r);
          UseBlankPen(cell.attr);
          if (use_el) {
            out_ += "\x1b[K";
          } else {
            out_ += "\x1b[";
            out_ += std::to_string(run);
            out_ += 'X';
          }
          for (int i = 0; i < run; ++i) At(c + i, r) = {screen.at(v.x0 + c + i, v.y0 + r), true};
        } else {
          for (int i = 0; i < run; ++i) {
            const Cell& blank = screen.at(v.x0 + c + i, v.y0 + r);
            if (!Same(At(c + i, r), blank)) PutCell(blank, c + i, r);
          }
        }
        c += run - 1;
        continue;
      }
      PutCell(cell, c, r);
    }
  }
  MoveTo(screen.cursor_x - v.x0, screen.cursor_y - v.y0);
}

bool FrameWriter::CanScroll(int k) const {
  // Lines scrolled off the top of a normal screen go into the terminal's scrollback, where
  // they would stand above the shell's lines after the end: up only on the alternate screen.
  if (k > 0) return !caps_.enter_alt.empty() && (caps_.scroll_up_n || !caps_.scroll_up.empty());
  return caps_.scroll_down_n || !caps_.scroll_down.empty();
}

int FrameWriter::BestScroll(const Screen& screen, const Viewport& v) {
  // Scrolling moves whole terminal rows, so the window must be the whole terminal.
  if (v.cols != size_.cols || v.rows != size_.rows) return 0;
  if (!CanScroll(1) && !CanScroll(-1)) return 0;
  const int rows = v.rows;
  // Each row by what it shows. `full`: more than blanks of one look, so worth a match;
  // `known`: the terminal shows every cell of that row as we know it.
  std::array<std::uint64_t, kRows + 1> now{}, was{};
  std::array<bool, kRows + 1> full{}, known{};
  for (int r = 1; r <= rows; ++r) {
    std::uint64_t h = 1469598103934665603ull, g = h;
    const std::uint32_t first = LookKey(screen.at(v.x0 + 1, v.y0 + r));
    known[static_cast<std::size_t>(r)] = true;
    for (int c = 1; c <= v.cols; ++c) {
      const std::uint32_t key = LookKey(screen.at(v.x0 + c, v.y0 + r));
      if (key != first || (key & 0x10000u) == 0) full[static_cast<std::size_t>(r)] = true;
      h = (h ^ key) * 1099511628211ull;
      const Shown& seen = At(c, r);
      if (!seen.known) known[static_cast<std::size_t>(r)] = false;
      g = (g ^ LookKey(seen.cell)) * 1099511628211ull;
    }
    now[static_cast<std::size_t>(r)] = h;
    was[static_cast<std::size_t>(r)] = g;
  }
  auto matches = [&](int k) {
    int n = 0;
    for (int r = std::max(1, 1 - k); r <= std::min(rows, rows - k); ++r) {
      const auto i = static_cast<std::size_t>(r), o = static_cast<std::size_t>(r + k);
      if (full[i] && known[o] && now[i] == was[o]) ++n;
    }
    return n;
  };
  const int still = matches(0);
  std::vector<std::pair<int, int>> tries;  // (rows matched, k)
  for (int k = 1 - rows; k < rows; ++k)
    if (k != 0 && CanScroll(k))
      if (const int n = matches(k); n > still) tries.emplace_back(n, k);
  if (tries.empty()) return 0;
  std::stable_sort(tries.begin(), tries.end(), [](auto a, auto b) { return a.first > b.first; });
  if (tries.size() > 3) tries.resize(3);

  // The bytes of the whole frame with each, against none; the terminal's state is put back.
  const std::vector<Shown> shown = shown_;
  const auto sgr = sgr_;
  const auto col = col_, row = row_;
  const std::size_t start = out_.size();
  auto cost = [&](int k) {
    if (k != 0) Scroll(screen, v, k);
    Cells(screen, v);
    const std::size_t n = out_.size() - start;
    shown_ = shown;
    sgr_ = sgr;
    col_ = col;
    row_ = row;
    out_.resize(start);
    return n;
  };
  int best = 0;
  std::size_t least = cost(0);
  for (const auto& t : tries)
    if (const std::size_t n = cost(t.second); n < least) {
      least = n;
      best = t.second;
    }
  return best;
}

void FrameWriter::Scroll(const Screen& screen, const Viewport& v, int k) {
  const int rows = v.rows;
  const int n = std::abs(k);
  const int in_first = k > 0 ? rows - n + 1 : 1;  // the rows brought in
  if (caps_.back_colour_erase) {
    // They come in blank in the current background: the one most of their new blanks have.
    std::array<int, 256> count{};
    for (int r = in_first; r < in_first + n; ++r)
      for (int c = 1; c <= v.cols; ++c) {
        const Cell& cell = screen.at(v.x0 + c, v.y0 + r);
        if (IsBlank(cell.ch)) ++count[blank_look_[cell.attr]];
      }
    UseBlankPen(
        static_cast<std::uint8_t>(std::max_element(count.begin(), count.end()) - count.begin()));
  }
  if (k > 0) {
    if (caps_.scroll_up_n) {
      out_ += Csi(n, 'S');
    } else {
      // From the bottom row's first column, where a line feed leaves the cursor either way.
      MoveTo(1, rows);
      for (int i = 0; i < n; ++i) out_ += caps_.scroll_up;
    }
  } else if (caps_.scroll_down_n) {
    out_ += Csi(n, 'T');
  } else {
    MoveTo(1, 1);
    for (int i = 0; i < n; ++i) out_ += caps_.scroll_down;
  }
  const auto row_at = [&](int r) { return shown_.begin() + (r - 1) * v.cols; };
  if (k > 0)
    std::move(row_at(1 + n), shown_.end(), row_at(1));
  else
    std::move_backward(row_at(1), row_at(rows - n + 1), shown_.end());
  const Shown blank = caps_.back_colour_erase ? Shown{Cell{' ', *sgr_}, true} : Shown{};
  std::fill(row_at(in_first), row_at(in_first + n), blank);
}

void FrameWriter::Shapes(CursorLook look) {
  if (caps_.shapes != TermCaps::Shapes::None) {
    const bool linux_console = caps_.shapes == TermCaps::Shapes::LinuxConsole;
    if (look == CursorLook::Underline || look == CursorLook::Block) {
      if (shape_ != look) {
        const bool under = look == CursorLook::Underline;
        if (linux_console)
          out_ += under ? "\x1b[?2c" : "\x1b[?6c";
        else
          out_ += under ? "\x1b[3 q" : "\x1b[1 q";
        shape_ = look;
        shape_changed_ = true;
      }
    } else if (look == CursorLook::Unset && shape_ != CursorLook::Unset) {
      out_ += linux_console ? "\x1b[?0c" : "\x1b[0 q";
      shape_ = CursorLook::Unset;
    }
  }
  const bool want_visible = look != CursorLook::Hidden;
  if (caps_.cursor_visibility && want_visible != visible_) {
    out_ += want_visible ? "\x1b[?25h" : "\x1b[?25l";
    visible_ = want_visible;
  }
}

std::string FrameWriter::End() {
  std::string s = "\x1b[0m";
  if (shape_changed_) s += caps_.shapes == TermCaps::Shapes::LinuxConsole ? "\x1b[?0c" : "\x1b[0 q";
  if (caps_.cursor_visibility) s += "\x1b[?25h";
  if (caps_.autowrap_control) s += "\x1b[?7h";
  // Erased in two parts rather than cleared: GNU screen keeps a cleared screen (and one
  // erased from its top) in its scrollback, and the last frame would stand there above the
  // final text.
  s += "\x1b[2H\x1b[J\x1b[H\x1b[2K";
  s += caps_.leave_alt;
  shown_.clear();
  sgr_.reset();
  col_.reset();
  row_.reset();
  shape_ = CursorLook::Unset;
  shape_changed_ = false;
  visible_ = true;
  return s;
}

std::string FrameWriter::FinalText(const Screen& screen) const {
  return ScreenText(screen, TextStyle::Coloured, &pens_, caps_.charset);
}

}  // namespace platform
