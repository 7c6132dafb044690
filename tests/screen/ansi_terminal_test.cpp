// A planet name holding escape sequences, written in the install offer through the terminal
// backend on a pseudo-terminal: what the name's sequences do is decided by the coded writer,
// and whatever else they hold reaches the terminal only as glyphs. A terminal emulator reads
// the bytes: the screen it shows, and whether its title or its paste mode changed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/io_status.h"
#include "console/clock.h"
#include "console/console.h"
#include "console/terminal_backend.h"
#include "harness/pty_terminal.h"
#include "harness/terminal_probe.h"
#include "harness/vterm_screen.h"
#include "runtime/runtime.h"
#include "screen/coded_writer.h"

namespace {

using testing_support::PtyTerminal;
using testing_support::TerminalProbe;

class OfferLineOnATerminal : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(term.ok()); }
  PtyTerminal term;
};

// The program's console and coded writer drawing on the terminal behind fd.
struct WriterOnTerminal {
  explicit WriterOnTerminal(int fd) : backend(fd, fd, platform::LookUpTerminal("xterm-256color")) {}
  platform::TerminalBackend backend;
  platform::FakeClock clock;
  platform::Console con{backend, clock};
  platform::IoStatus io;
  runtime::Runtime rt{con, io};
  screen::CodedWriter out{rt};
};

// The offer of the install dialogue for planet 1 with this name.
platform::Str255 Offer(const std::string& name) {
  return platform::Str255(std::string_view("`\\  `9Install to planet #`%1`9?  (`!" + name + "`9)"));
}

TEST_F(OfferLineOnATerminal, ForeignSequencesInANameShowAsGlyphs) {
  const struct {
    const char* name;
    const char* shown;  // row 2 as the terminal shows it
    int first_fg;       // the colour of the name's first cell (or of the bracket after it)
  } cases[] = {
      // A title change: its ESC shows as an arrow, the "]" after it is lost, the bell rings.
      {"\x1b]0;Owned\x07Terra", "  Install to planet #1?  (\u21900;OwnedTerra)", 14},
      {"\x1b]2;x\x1b\\Vega", "  Install to planet #1?  (\u21902;x\u2190Vega)", 14},
      // Bracketed paste on and off: taken as our own sequences, up to a final they know.
      {"\x1b[?2004hMars", "  Install to planet #1?  ()", 12},
      {"\x1b[?2004lIo\x1b[m", "  Install to planet #1?  ()", 12},
      {"\x1bP+q544e\x1b\\Dcs", "  Install to planet #1?  (\u2190+q544e\u2190Dcs)", 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    testing_support::VtermScreen vt(80, 25);
    TerminalProbe probe;
    {
      WriterOnTerminal t(term.slave());
      t.out.WriteCodedLine(Offer(c.name));
      t.con.Present();
      std::string bytes = term.Sent();
      vt.Feed(bytes);
      probe.Feed(bytes);
      EXPECT_EQ(vt.RowText(2), c.shown);
      EXPECT_EQ(vt.At(27, 2).fg, c.first_fg);
      EXPECT_EQ(bytes.find("\x1b]"), std::string::npos);
      EXPECT_EQ(bytes.find("\x1bP"), std::string::npos);
      EXPECT_EQ(bytes.find("2004"), std::string::npos);
      t.con.Finish();
    }
    std::string bytes = term.Sent();
    vt.Feed(bytes);
    probe.Feed(bytes);
    EXPECT_EQ(vt.RowText(2), c.shown) << "left readable after the end";
    EXPECT_EQ(probe.titles, 0);
    EXPECT_EQ(probe.strings, 0);
    EXPECT_FALSE(probe.PasteBracketed());
  }
}

// The probe does see what it should, so its silence above means something.
TEST(TerminalProbeTest, SeesTitlesAndPasteMode) {
  TerminalProbe probe;
  probe.Feed("\x1b]0;Owned\x07\x1bP+q544e\x1b\\");
  EXPECT_GT(probe.titles, 0);
  EXPECT_EQ(probe.strings, 1);
  EXPECT_FALSE(probe.PasteBracketed());
  probe.Feed("\x1b[?2004h");
  EXPECT_TRUE(probe.PasteBracketed());
}

TEST_F(OfferLineOnATerminal, ColoursANameAsItsSequencesSay) {
  testing_support::VtermScreen vt(80, 25);
  WriterOnTerminal t(term.slave());
  t.out.WriteCodedLine(Offer("\x1b[1;31mRed\x1b[0;5;44m Giant"));
  t.con.Present();
  vt.Feed(term.Sent());
  EXPECT_EQ(vt.RowText(2), "  Install to planet #1?  (Red Giant)");
  auto red = vt.At(27, 2);
  EXPECT_EQ(red.fg, 9) << "light red";
  EXPECT_EQ(red.bg, 0);
  EXPECT_FALSE(red.blink);
  auto giant = vt.At(31, 2);
  EXPECT_EQ(giant.fg, 7);
  EXPECT_EQ(giant.bg, 4) << "blue";
  EXPECT_TRUE(giant.blink);
  auto close = vt.At(36, 2);
  EXPECT_EQ(close.ch, U')');
  EXPECT_EQ(close.fg, 12) << "light blue, still on blue";
  EXPECT_EQ(close.bg, 4);
  EXPECT_FALSE(close.blink);
  t.con.Finish();
}

}  // namespace
