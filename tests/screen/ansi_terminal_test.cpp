// A planet name holding escape sequences, written in the install offer through the terminal
// backend on a pseudo-terminal: what the name's sequences do is decided by the coded writer,
// and whatever else they hold reaches the terminal only as glyphs. A terminal emulator reads
// the bytes: the screen it shows, and whether its title or its paste mode changed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vterm.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/console/clock.h"
#include "platform/console/console.h"
#include "platform/console/terminal_backend.h"
#include "platform/io_status.h"
#include "platform/runtime.h"
#include "screen/coded_writer.h"
#include "support/vterm_screen.h"

namespace {

// What a terminal does with bytes besides drawing them: a title set, bracketed paste turned
// on, control strings it had to pass over.
class TerminalProbe {
 public:
  TerminalProbe() : vt_(vterm_new(25, 80)) {
    vterm_set_utf8(vt_, 1);
    VTermScreen* screen = vterm_obtain_screen(vt_);
    vterm_screen_set_callbacks(screen, &kCallbacks, this);
    vterm_screen_set_unrecognised_fallbacks(screen, &kFallbacks, this);
    vterm_screen_reset(screen, 1);
  }
  ~TerminalProbe() { vterm_free(vt_); }
  TerminalProbe(const TerminalProbe&) = delete;
  TerminalProbe& operator=(const TerminalProbe&) = delete;

  void Feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  // A paste now would be wrapped in ESC [200~ ... ESC [201~ for the program to see.
  bool PasteBracketed() {
    vterm_keyboard_start_paste(vt_);
    char buf[32];
    return vterm_output_read(vt_, buf, sizeof buf) > 0;
  }

  int titles = 0;
  int strings = 0;  // OSC and DCS strings it did not know

 private:
  static int OnProp(VTermProp prop, VTermValue*, void* user) {
    if (prop == VTERM_PROP_TITLE || prop == VTERM_PROP_ICONNAME)
      ++static_cast<TerminalProbe*>(user)->titles;
    return 1;
  }
  static int OnString(const char*, size_t, void* user) {
    ++static_cast<TerminalProbe*>(user)->strings;
    return 1;
  }
  static constexpr VTermScreenCallbacks kCallbacks = {
      .damage = nullptr,
      .moverect = nullptr,
      .movecursor = nullptr,
      .settermprop = OnProp,
      .bell = nullptr,
      .resize = nullptr,
      .sb_pushline = nullptr,
      .sb_popline = nullptr,
  };
  static constexpr VTermParserCallbacks kFallbacks = {
      .text = nullptr,
      .control = nullptr,
      .escape = nullptr,
      .csi = nullptr,
      .osc = OnString,
      .dcs = OnString,
      .resize = nullptr,
  };

  VTerm* vt_;
};

class OfferLineOnATerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TERM", "xterm-256color", 1);
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    ioctl(master_, TIOCSWINSZ, &ws);
    // The backend's writes must never wait for the test to read them.
    reader_ = std::thread([this] {
      char buf[4096];
      while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 5) <= 0) continue;
        std::lock_guard lock(mu_);
        ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0) got_.append(buf, static_cast<std::size_t>(n));
      }
    });
  }
  void TearDown() override {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    close(slave_);
    close(master_);
  }

  // Everything the terminal was sent so far. Present has returned, so it is all either read
  // (the reader reads and keeps under the lock) or still waiting in the pseudo-terminal.
  std::string Sent() {
    for (;;) {
      {
        std::lock_guard lock(mu_);
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 0) == 0) return std::exchange(got_, {});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  int master_ = -1;
  int slave_ = -1;

 private:
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::string got_;
};

// The program's console and coded writer drawing on the terminal behind fd.
struct WriterOnTerminal {
  explicit WriterOnTerminal(int fd) : backend(fd, fd) {}
  platform::TerminalBackend backend;
  platform::FakeClock clock;
  platform::Console con{backend, clock};
  platform::IoStatus io;
  platform::Runtime rt{con, io};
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
      WriterOnTerminal t(slave_);
      t.out.WriteCodedLine(Offer(c.name));
      t.con.Present();
      std::string bytes = Sent();
      vt.Feed(bytes);
      probe.Feed(bytes);
      EXPECT_EQ(vt.RowText(2), c.shown);
      EXPECT_EQ(vt.At(27, 2).fg, c.first_fg);
      EXPECT_EQ(bytes.find("\x1b]"), std::string::npos);
      EXPECT_EQ(bytes.find("\x1bP"), std::string::npos);
      EXPECT_EQ(bytes.find("2004"), std::string::npos);
      t.con.Finish();
    }
    std::string bytes = Sent();
    vt.Feed(bytes);
    probe.Feed(bytes);
    EXPECT_EQ(vt.RowText(2), c.shown) << "left readable after the end";
    EXPECT_EQ(probe.titles, 0);
    EXPECT_EQ(probe.strings, 0);
    EXPECT_FALSE(probe.PasteBracketed());
  }
}

// The probe does see what it should, so its silence above means something.
TEST(TerminalProbe, SeesTitlesAndPasteMode) {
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
  WriterOnTerminal t(slave_);
  t.out.WriteCodedLine(Offer("\x1b[1;31mRed\x1b[0;5;44m Giant"));
  t.con.Present();
  vt.Feed(Sent());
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
