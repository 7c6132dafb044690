/*
 * Draws a list of screens through ncurses on a pseudo-terminal and counts the bytes that arrive at
 * the master end for each. One Ncurses object serves the whole list, so a refresh sends only what
 * differs from the screen before, and the order of the screens decides the counts. The constructor
 * reads nothing back, so whatever it caused to be written falls into the first count.
 */
#include "frames_ncurses.h"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "harness/cells.h"

namespace {

using platform::Screen;

// ncurses on a pseudo-terminal; every byte it writes is read back at the other end.
class Ncurses {
 public:
  Ncurses() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
      throw std::runtime_error("no pseudo-terminal");
    int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
    winsize ws{};
    // Set before newterm, which takes the screen size from the terminal.
    ws.ws_col = 80;
    ws.ws_row = 25;
    ioctl(slave, TIOCSWINSZ, &ws);
    termios t{};
    tcgetattr(slave, &t);
    // Raw mode turns output processing off, so the kernel adds no carriage returns to the bytes
    // being counted.
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    fcntl(master_, F_SETFL, O_NONBLOCK);
    out_ = fdopen(slave, "w");
    in_ = fdopen(dup(slave), "r");
    // Must come before newterm, as ncurses encodes wide characters by the locale and the glyphs
    // beyond ASCII need UTF-8.
    std::setlocale(LC_ALL, "C.UTF-8");
    screen_ = newterm("xterm-256color", out_, in_);
    if (screen_ == nullptr) throw std::runtime_error("ncurses has no xterm-256color");
    start_color();
    typeahead(-1);  // draw everything, as our frames do, whatever input waits
    // Pair 1 + fg * 8 + bg for every PC foreground and background.
    for (int fg = 0; fg < 16; ++fg)
      for (int bg = 0; bg < 8; ++bg)
        init_pair(static_cast<short>(1 + fg * 8 + bg), static_cast<short>(bench::AnsiOf(fg)),
                  static_cast<short>(bench::AnsiOf(bg)));
  }
  ~Ncurses() {
    // endwin still writes to out_, so the streams are closed after it and after delscreen.
    endwin();
    delscreen(screen_);
    std::fclose(out_);
    std::fclose(in_);
    close(master_);
  }
  Ncurses(const Ncurses&) = delete;
  Ncurses& operator=(const Ncurses&) = delete;

  std::size_t Draw(const Screen& s) {
    for (int y = 1; y <= platform::kRows; ++y) {
      for (int x = 1; x <= platform::kCols; ++x) {
        const platform::Cell& c = s.at(x, y);
        wchar_t glyph[2] = {static_cast<wchar_t>(bench::GlyphOf(c.ch)), 0};
        cchar_t cc{};
        // Attribute 0x1F is foreground 15 on background 1, so pair 1 + 15 * 8 + 1 = 122. Bit 7 is
        // masked out of the background and becomes blink.
        short pair = static_cast<short>(1 + (c.attr & 15) * 8 + ((c.attr >> 4) & 7));
        setcchar(&cc, glyph, (c.attr & 0x80) ? A_BLINK : A_NORMAL, pair, nullptr);
        mvadd_wch(y - 1, x - 1, &cc);
      }
    }
    curs_set(s.look == platform::CursorLook::Hidden ? 0 : 1);
    // After the cells, because each mvadd_wch moves the cursor too.
    move(s.cursor_y - 1, s.cursor_x - 1);
    refresh();
    return Drain();
  }

 private:
  // Everything written so far: read until the pty has been quiet for a while.
  std::size_t Drain() {
    std::size_t n = 0;
    char buf[4096];
    pollfd p{master_, POLLIN, 0};
    while (poll(&p, 1, 50) > 0) {
      ssize_t got = read(master_, buf, sizeof buf);
      if (got <= 0) break;
      n += static_cast<std::size_t>(got);
    }
    return n;
  }

  int master_ = -1;
  FILE* out_ = nullptr;
  FILE* in_ = nullptr;
  SCREEN* screen_ = nullptr;
};

}  // namespace

std::vector<std::size_t> NcursesBytes(const std::vector<Screen>& screens) {
  Ncurses n;
  std::vector<std::size_t> out;
  for (const Screen& s : screens) out.push_back(n.Draw(s));
  return out;
}
