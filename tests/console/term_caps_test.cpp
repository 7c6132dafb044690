// What terminfo says of the terminals sysops have, and how a PC attribute is drawn with the
// colours each of them has.

#include "console/term_caps.h"

#include <gtest/gtest.h>

#include "console/pens.h"

namespace {

using platform::LookUpTerminal;
using platform::Pens;
using platform::TermCaps;

TEST(TermCaps, FromTerminfo) {
  using C = TermCaps::Colours;
  using S = TermCaps::Shapes;
  const struct {
    const char* term;
    bool cup;
    const char* enter_alt;
    S shapes;
    C colours;
    bool bce;
  } cases[] = {
      {"xterm-256color", true, "\x1b[?1049h\x1b[22;0;0t", S::Decscusr, C::Sixteen, true},
      {"tmux-256color", true, "\x1b[?1049h", S::Decscusr, C::Sixteen, false},
      {"screen", true, "\x1b[?1049h", S::None, C::Eight, false},
      {"rxvt", true,
       "\x1b"
       "7\x1b[?47h",
       S::None, C::Eight, true},
      {"vt220", true, "", S::None, C::None, false},
      {"linux", true, "", S::LinuxConsole, C::Eight, true},
      {"dumb", false, "", S::None, C::None, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    TermCaps caps = LookUpTerminal(c.term);
    EXPECT_TRUE(caps.known);
    EXPECT_EQ(caps.can_place_cursor, c.cup);
    EXPECT_EQ(caps.enter_alt, c.enter_alt);
    EXPECT_EQ(caps.leave_alt.empty(), caps.enter_alt.empty());
    EXPECT_EQ(caps.shapes, c.shapes);
    EXPECT_EQ(caps.colours, c.colours);
    EXPECT_EQ(caps.back_colour_erase, c.bce);
  }
  // A terminal this machine does not know is taken for an xterm, as nearly all such are.
  for (const char* unknown : {"no-such-terminal", "", static_cast<const char*>(nullptr)}) {
    TermCaps caps = LookUpTerminal(unknown);
    EXPECT_FALSE(caps.known);
    EXPECT_TRUE(caps.can_place_cursor);
    EXPECT_EQ(caps.enter_alt, "\x1b[?1049h");
    EXPECT_EQ(caps.colours, TermCaps::Colours::Sixteen);
  }
}

// Light foregrounds are bold where there are only eight colours; without colours, bold and
// reverse stand for them, as on a monochrome PC screen.
TEST(TermCaps, PensForTheColoursATerminalHas) {
  const struct {
    const char* term;
    std::uint8_t attr;
    const char* from_nothing;
    std::uint8_t next;
    const char* change;
  } cases[] = {
      {"xterm-256color", 0x1F, "\x1b[0;97;44m", 0x17, "\x1b[37m"},
      {"screen", 0x1F, "\x1b[0;1;37;44m", 0x17, "\x1b[22m"},
      {"screen", 0x9E, "\x1b[0;1;33;44;5m", 0x1E, "\x1b[25m"},
      {"vt220", 0x1F, "\x1b[0;1;7m", 0x07, "\x1b[22;27m"},
      {"vt220", 0x0C, "\x1b[0;1m", 0x04, "\x1b[22m"},
      {"vt220", 0x07, "\x1b[0m", 0x01, ""},  // two colours it cannot tell apart
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " " + std::to_string(c.attr));
    Pens pens(LookUpTerminal(c.term));
    EXPECT_EQ(pens.Change(std::nullopt, c.attr), c.from_nothing);
    EXPECT_EQ(pens.Change(c.attr, c.next), c.change);
  }
}

}  // namespace
