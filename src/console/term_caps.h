#pragma once
// What the terminal we draw on can do, as its terminfo entry says. Only what really varies
// between the terminals sysops use is asked: everything else is plain ANSI, which every
// terminal that can place the cursor the ANSI way understands.

#include <string>

#include "console/charset.h"

namespace platform {

struct TermCaps {
  enum class Colours { None, Eight, Sixteen };
  enum class Shapes { None, Decscusr, LinuxConsole };

  std::string name;               // TERM as given
  bool known = true;              // terminfo has an entry for it
  bool can_place_cursor = true;   // an ANSI cup: without it there is no full-screen display
  std::string enter_alt;          // smcup; empty when there is no alternate screen
  std::string leave_alt;          // rmcup
  bool cursor_visibility = true;  // civis and cnorm
  Shapes shapes = Shapes::Decscusr;
  Colours colours = Colours::Sixteen;
  bool bold = true;
  bool blink = true;
  bool reverse = true;
  bool autowrap_control = true;    // smam and rmam
  bool eats_newline = true;        // xenl: writing the last column does not wrap at once
  bool back_colour_erase = false;  // bce: erasing paints the current background
  bool erases_chars = true;        // ech
  bool erases_line = true;         // el
  bool erases_screen = true;       // ed: erase from the cursor to the end of the screen
  bool scroll_margins = true;      // csr: a scroll region may be set (and so must be reset)
  std::string scroll_up;           // ind: one line up when sent on the bottom row
  bool scroll_up_n = true;         // indn as CSI n S: n lines up, the cursor where it was
  std::string scroll_down;         // ri: one line down when sent on the top row
  bool scroll_down_n = true;       // rin as CSI n T: n lines down, the cursor where it was
  // A BBS-style terminal that shows code page 437 bytes as the PC does: by its name, or by
  // an entry that draws its lines with those bytes.
  bool cp437_glyphs = false;
  Charset charset = Charset::Utf8;  // what the glyphs are sent in

  // An xterm-like terminal: what an unknown TERM is taken for, since the terminals missing
  // from a server's database are nearly always newer xterm descendants.
  static TermCaps Xterm();
};

// Reads the terminfo entry of `term` (null or empty: unknown).
TermCaps LookUpTerminal(const char* term);

}  // namespace platform
