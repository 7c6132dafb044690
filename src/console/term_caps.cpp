#include "console/term_caps.h"

#include <curses.h>
#include <term.h>

#include <cstdint>
#include <cstring>
#include <string_view>

// term.h defines every capability name as a macro; the ones we use are asked by name.
#undef lines
#undef columns

namespace platform {

namespace {

// tigetstr answers (char*)-1 for a name that is no string capability.
bool IsString(const char* s) {
  return s != nullptr && reinterpret_cast<std::intptr_t>(s) != -1;
}

std::string Capability(const char* name) {
  const char* s = tigetstr(name);
  if (!IsString(s)) return {};
  // Drop padding ("$<5>"): it is for terminals slower than any we can meet.
  std::string out;
  for (std::string_view v(s); !v.empty();) {
    if (v.size() > 2 && v[0] == '$' && v[1] == '<') {
      auto close = v.find('>');
      if (close != std::string_view::npos) {
        v.remove_prefix(close + 1);
        continue;
      }
    }
    out += v.front();
    v.remove_prefix(1);
  }
  return out;
}

bool Has(const char* name) {
  return !Capability(name).empty();
}

bool Flag(const char* name) {
  return tigetflag(name) > 0;
}

// The BBS terminals, known by name even where this host's terminfo lacks their entries.
bool Cp437ByName(std::string_view name) {
  for (std::string_view prefix : {"syncterm", "ansi-bbs", "pcansi"})
    if (name.starts_with(prefix)) return true;
  return false;
}

// An entry whose line-drawing characters are bytes past ASCII speaks code page 437 (the
// ANSI.SYS family). Plain "ansi" is left to the locale: terminals of every kind claim it.
bool Cp437ByEntry(std::string_view name) {
  if (name == "ansi") return false;
  for (char c : Capability("acsc"))
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

}  // namespace

TermCaps TermCaps::Xterm() {
  TermCaps c;
  c.name = "xterm";
  c.enter_alt = "\x1b[?1049h";
  c.leave_alt = "\x1b[?1049l";
  c.back_colour_erase = true;
  c.scroll_up.assign(1, '\n');  // GCC 12 at -O3 warns falsely on "\n" here
  c.scroll_down = "\x1bM";
  return c;
}

TermCaps LookUpTerminal(const char* term) {
  TermCaps caps = TermCaps::Xterm();
  caps.name = term != nullptr ? term : "";
  caps.cp437_glyphs = Cp437ByName(caps.name);
  int err = 0;
  // Whatever terminal this process had set up (a curses screen, say) is put back after.
  TERMINAL* before = cur_term;
  if (term == nullptr || *term == '\0' || setupterm(term, -1, &err) != OK) {
    set_curterm(before);
    caps.known = false;
    return caps;
  }
  // Only the ANSI form of cup is drawn with; a terminal with another form is one we cannot use.
  caps.can_place_cursor = Capability("cup").rfind("\x1b[", 0) == 0;
  caps.enter_alt = Capability("smcup");
  caps.leave_alt = Capability("rmcup");
  if (caps.enter_alt.empty() || caps.leave_alt.empty())
    caps.enter_alt.clear(), caps.leave_alt.clear();
  caps.cursor_visibility = Has("civis") && Has("cnorm");
  const bool linux_console = std::strncmp(term, "linux", 5) == 0;
  caps.shapes = linux_console ? TermCaps::Shapes::LinuxConsole
                : Has("Ss")   ? TermCaps::Shapes::Decscusr
                              : TermCaps::Shapes::None;
  int colours = tigetnum("colors");
  bool ansi_colours = Has("setaf") && Has("setab");
  caps.colours = !ansi_colours || colours < 8 ? TermCaps::Colours::None
                 : colours < 16               ? TermCaps::Colours::Eight
                                              : TermCaps::Colours::Sixteen;
  caps.bold = Has("bold");
  caps.blink = Has("blink");
  caps.reverse = Has("rev");
  caps.autowrap_control = Has("smam") && Has("rmam");
  caps.eats_newline = Flag("xenl");
  caps.back_colour_erase = Flag("bce");
  caps.erases_chars = Has("ech");
  caps.erases_line = Has("el");
  caps.erases_screen = Capability("ed") == "\x1b[J";
  caps.scroll_margins = Has("csr");
  // Only the forms the frame writer knows how a cursor and a scroll region take them.
  const std::string ind = Capability("ind");
  caps.scroll_up = ind == "\n" || ind ==
                                      "\x1b"
                                      "D"
                       ? ind
                       : std::string();
  const std::string ri = Capability("ri");
  caps.scroll_down = ri == "\x1bM" ? ri : std::string();
  caps.scroll_up_n = Capability("indn") == "\x1b[%p1%dS";
  caps.scroll_down_n = Capability("rin") == "\x1b[%p1%dT";
  caps.cp437_glyphs = caps.cp437_glyphs || Cp437ByEntry(caps.name);
  del_curterm(set_curterm(before));
  return caps;
}

}  // namespace platform
