// The terminal backend on a pseudo-terminal: raw mode and its restoration, keys, signals,
// hangup, resize and the bell, with a terminal emulator reading what it sends.

#include "console/terminal_backend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/program_end.h"
#include "harness/vterm_screen.h"

namespace {

using platform::Key;
using platform::Screen;
using platform::TerminalBackend;
using testing_support::VtermScreen;

// The terminal the pty plays.
platform::TermCaps Xterm() {
  return platform::LookUpTerminal("xterm-256color");
}

class TerminalBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    SetSize(80, 25);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    // The backend's writes must never wait for the test to read them.
    reader_ = std::thread([this] { ReadLoop(); });
  }

  void TearDown() override {
    StopReader();
    if (master_ >= 0) close(master_);
    close(slave_);
  }

  void SetSize(int cols, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &ws);
  }

  void Type(std::string_view bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Feeds everything the backend sent so far into the emulator.
  void Collect() {
    for (int quiet = 0; quiet < 3;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::lock_guard lock(mu_);
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 0) == 0) ++quiet;
    }
    std::lock_guard lock(mu_);
    vt_.Feed(got_);
    got_.clear();
  }

  void StopReader() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
  }

  // Raw, but with Ctrl-C still the kernel's SIGINT and no other key a signal.
  bool Raw() {
    termios t{};
    tcgetattr(slave_, &t);
    return (t.c_lflag & (ICANON | ECHO | IEXTEN)) == 0 && (t.c_lflag & ISIG) != 0 &&
           (t.c_iflag & (IXON | ICRNL)) == 0 && t.c_cc[VINTR] == 0x03 &&
           t.c_cc[VQUIT] == _POSIX_VDISABLE && t.c_cc[VSUSP] == 0x1A;
  }

  bool AsFound() {
    termios t{};
    tcgetattr(slave_, &t);
    return t.c_iflag == before_.c_iflag && t.c_oflag == before_.c_oflag &&
           t.c_cflag == before_.c_cflag && t.c_lflag == before_.c_lflag &&
           std::equal(std::begin(t.c_cc), std::end(t.c_cc), std::begin(before_.c_cc));
  }

  static Screen Text(std::string_view s, int x = 1, int y = 1) {
    Screen screen;
    for (std::size_t i = 0; i < s.size(); ++i)
      screen.at(x + static_cast<int>(i), y) = {static_cast<std::uint8_t>(s[i]), 0x1E};
    screen.cursor_x = x + static_cast<int>(s.size());
    screen.cursor_y = y;
    return screen;
  }

  int master_ = -1;
  int slave_ = -1;
  termios before_{};
  VtermScreen vt_{80, 25};

 private:
  void ReadLoop() {
    char buf[4096];
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 5) <= 0) continue;
      std::lock_guard lock(mu_);
      ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) got_.append(buf, static_cast<std::size_t>(n));
      if (n <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::string got_;
};

int EndCode(auto&& f) {
  try {
    f();
  } catch (const platform::ProgramEnd& e) {
    return e.code;
  }
  return -1;
}

TEST_F(TerminalBackendTest, TakesTheTerminalOverAndGivesItBackWithTheFinalScreen) {
  {
    TerminalBackend tb(slave_, slave_, Xterm());
    EXPECT_TRUE(Raw());
    tb.Present(Text("Hello", 3, 2));
    Collect();
    EXPECT_TRUE(vt_.alt_screen);
    EXPECT_EQ(vt_.RowText(2), "  Hello");
    EXPECT_EQ(vt_.CursorCol(), 8);

    tb.Finish(Text("Farewell \x02"));
    EXPECT_TRUE(AsFound());
    Collect();
    EXPECT_FALSE(vt_.alt_screen);
    EXPECT_TRUE(vt_.cursor_visible);
    EXPECT_EQ(vt_.RowText(1), "Farewell \u263B");
    EXPECT_EQ(vt_.At(1, 1).fg, 11);
    tb.Finish(Text("again"));  // only once
  }
  Collect();
  EXPECT_EQ(vt_.RowText(1), "Farewell \u263B");
  EXPECT_EQ(vt_.RowText(2), "");
  EXPECT_TRUE(AsFound());
}

TEST_F(TerminalBackendTest, DestructorRestoresWithoutFinish) {
  { TerminalBackend tb(slave_, slave_, Xterm()); }
  EXPECT_TRUE(AsFound());
  Collect();
  EXPECT_FALSE(vt_.alt_screen);
}

TEST_F(TerminalBackendTest, KeysAreDecodedFromTheTerminalsBytes) {
  TerminalBackend tb(slave_, slave_, Xterm());
  Type("a\x1b[6~\r\x1bOH\x7f");
  EXPECT_EQ(tb.WaitKey(), Key::Char('a'));
  EXPECT_EQ(tb.WaitKey(), Key::Extended(81));
  EXPECT_EQ(tb.WaitKey(), Key::Char(13));
  EXPECT_EQ(tb.WaitKey(), Key::Extended(71));
  EXPECT_EQ(tb.WaitKey(), Key::Char(8));

  Type("\x1b");  // a lone Esc: the silence after it settles it
  EXPECT_EQ(tb.WaitKey(), Key::Char(27));

  EXPECT_FALSE(tb.BreakRequested());
}

// Ctrl-C is the kernel's SIGINT at a terminal (seen in the end-to-end runs); where SIGINT was
// ignored when the program started, it stays ignored and Ctrl-C is read as a key instead.
TEST_F(TerminalBackendTest, CtrlCIsReadAsAKeyWhereSigintIsIgnored) {
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &old);
  {
    TerminalBackend tb(slave_, slave_, Xterm());
    termios t{};
    tcgetattr(slave_, &t);
    EXPECT_EQ(t.c_lflag & ISIG, 0u);
    Type("\x03");
    EXPECT_EQ(tb.WaitKey(), Key::Break());
    EXPECT_TRUE(tb.BreakRequested());
  }
  struct sigaction now {};
  sigaction(SIGINT, &old, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN) << "an ignored SIGINT is left ignored";
}

TEST_F(TerminalBackendTest, DiscardKeysDropsTypedAheadKeys) {
  TerminalBackend tb(slave_, slave_, Xterm());
  Type("ab");
  tb.Sleep(30);  // read and decoded meanwhile
  Type("cd");
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // waiting unread
  tb.DiscardKeys();
  Type("x");
  EXPECT_EQ(tb.WaitKey(), Key::Char('x'));
}

// With keys already typed the program reads on at once: no frame is built until it would
// wait, and then the one it shows is the latest.
TEST_F(TerminalBackendTest, NoFrameWhileKeysAreWaiting) {
  TerminalBackend tb(slave_, slave_, Xterm());
  Type("ab");
  pollfd typed{slave_, POLLIN, 0};
  ASSERT_EQ(poll(&typed, 1, 5000), 1);  // the keys have reached the terminal's input
  Screen first = Text("first");
  tb.Present(first);
  Collect();
  EXPECT_EQ(vt_.RowText(1), "") << "drawn although keys were waiting";
  EXPECT_EQ(tb.WaitKey(), Key::Char('a'));
  Screen second = Text("second");
  tb.Present(second);
  EXPECT_EQ(tb.WaitKey(), Key::Char('b'));
  Screen third = Text("third");
  tb.Present(third);
  Collect();
  EXPECT_EQ(vt_.RowText(1), "third");
}

// While it runs, every ending signal is ours; SIGXFSZ stays ignored (a file grown too large
// is a write error, never an end); afterwards every disposition is as it was. Only one
// backend can hold the signals at a time.
TEST_F(TerminalBackendTest, SignalsAreTakenAndGivenBack) {
  auto handler = [](int sig) {
    struct sigaction sa {};
    sigaction(sig, nullptr, &sa);
    return sa.sa_handler;
  };
  struct sigaction ignore {
  }, old_xfsz{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old_xfsz);
  ASSERT_EQ(handler(SIGUSR1), SIG_DFL);
  {
    TerminalBackend tb(slave_, slave_, Xterm());
    EXPECT_NE(handler(SIGUSR1), SIG_DFL);
    EXPECT_NE(handler(SIGALRM), SIG_DFL);
    EXPECT_EQ(handler(SIGXFSZ), SIG_IGN);
    EXPECT_THROW(TerminalBackend second(slave_, slave_, Xterm()), std::logic_error);
    EXPECT_NE(handler(SIGUSR1), SIG_DFL) << "the refused second one gave ours away";
  }
  EXPECT_EQ(handler(SIGUSR1), SIG_DFL);
  EXPECT_EQ(handler(SIGALRM), SIG_DFL);
  EXPECT_EQ(handler(SIGXFSZ), SIG_IGN);
  EXPECT_TRUE(AsFound());
  sigaction(SIGXFSZ, &old_xfsz, nullptr);
}

TEST_F(TerminalBackendTest, SigintIsABreak) {
  TerminalBackend tb(slave_, slave_, Xterm());
  raise(SIGINT);
  EXPECT_TRUE(tb.BreakRequested());
  EXPECT_EQ(tb.WaitKey(), Key::Break());
}

TEST_F(TerminalBackendTest, TerminatingSignalsEndTheProgramAndTheTerminalIsRestored) {
  struct Case {
    int sig;
    int via;  // 0 WaitKey, 1 Sleep, 2 BreakRequested
  } cases[] = {{SIGTERM, 0}, {SIGHUP, 1}, {SIGTERM, 2}, {SIGHUP, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sig) + " via " + std::to_string(c.via));
    {
      TerminalBackend tb(slave_, slave_, Xterm());
      tb.Present(Text("busy"));
      raise(c.sig);
      int code = EndCode([&] {
        if (c.via == 0) tb.WaitKey();
        if (c.via == 1) tb.Sleep(5000);
        if (c.via == 2) tb.BreakRequested();
      });
      EXPECT_EQ(code, 128 + c.sig);
      tb.Finish(Text("bye"));
    }
    EXPECT_TRUE(AsFound());
  }
}

TEST_F(TerminalBackendTest, HangupEndsTheProgram) {
  TerminalBackend tb(slave_, slave_, Xterm());
  StopReader();
  close(master_);
  master_ = -1;
  EXPECT_EQ(EndCode([&] { tb.WaitKey(); }), 128 + SIGHUP);
  tb.Finish(Text("gone"));  // must neither block nor throw
}

TEST_F(TerminalBackendTest, SleepWaitsAndCtrlCCutsItShort) {
  TerminalBackend tb(slave_, slave_, Xterm());
  auto t0 = std::chrono::steady_clock::now();
  tb.Sleep(40);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(40));
  EXPECT_FALSE(tb.BreakRequested());

  raise(SIGINT);
  t0 = std::chrono::steady_clock::now();
  tb.Sleep(20000);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_TRUE(tb.BreakRequested());
}

TEST_F(TerminalBackendTest, ResizeRedrawsTheWindowThatHoldsTheCursor) {
  TerminalBackend tb(slave_, slave_, Xterm());
  Screen s = Text("top");
  s.at(1, 25) = {'>', 0x07};
  s.cursor_x = 2;
  s.cursor_y = 25;
  tb.Present(s);
  Collect();
  EXPECT_EQ(vt_.RowText(25), ">");

  SetSize(80, 24);
  vt_.Resize(80, 24);
  raise(SIGWINCH);
  tb.Sleep(1);
  Collect();
  EXPECT_EQ(vt_.RowText(24), ">");
  EXPECT_EQ(vt_.RowText(1), "");  // model row 2
  EXPECT_EQ(vt_.CursorRow(), 24);
  EXPECT_EQ(vt_.lines_scrolled_off, 0);
}

volatile bool g_never = false;

// Deep enough to run out of stack, where only a handler on a stack of its own can run.
[[gnu::noinline]] int Deep(int n) {
  volatile char pad[1024];
  pad[0] = static_cast<char>(n);
  if (g_never) return pad[0];
  return Deep(n + 1) + pad[0];
}

// A crash must not leave the terminal raw either: not an abort, not a stack overflow.
TEST(TerminalBackendCrash, FatalSignalGivesTheTerminalBack) {
  enum Kind { kAbort, kOverflow, kStalled };  // kStalled: an abort at a terminal not reading
  for (Kind kind : {kAbort, kOverflow, kStalled}) {
    const bool overflow = kind == kOverflow;
    SCOPED_TRACE(kind == kAbort ? "abort" : overflow ? "stack overflow" : "stalled terminal");
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      TerminalBackend tb(slave, slave, Xterm());
      Screen s;
      s.look = platform::CursorLook::Block;
      tb.Present(s);
      if (overflow) Deep(0);
      if (kind == kStalled) {
        // Fill what the terminal buffers: the crash path's own write then cannot go out.
        int fill = open(ptsname(master), O_WRONLY | O_NOCTTY | O_NONBLOCK);
        const std::string junk(4096, 'x');
        while (write(fill, junk.data(), junk.size()) > 0) {
        }
      }
      abort();
    }
    // The crash path gives up on a terminal that does not read: the child ends by itself.
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
      ended = waitpid(pid, &status, WNOHANG) == pid;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ended) << "the crash path waited on the terminal";
    // (A sanitizer reports an overflow its own way, and may exit instead of dying by SIGSEGV.)
    if (!overflow) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
    }
    EXPECT_TRUE(WIFSIGNALED(status) || WEXITSTATUS(status) != 0) << status;

    termios after{};
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    std::string out;
    char buf[4096];
    for (pollfd p{master, POLLIN, 0}; poll(&p, 1, 100) > 0;) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    if (kind != kStalled) {
      EXPECT_NE(out.find("\x1b[0 q"), std::string::npos);
      EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos) << "the normal screen is back";
    }
    close(slave);
    close(master);
  }
}

TEST_F(TerminalBackendTest, EachToneBurstRingsTheBellOnce) {
  TerminalBackend tb(slave_, slave_, Xterm());
  Screen s = Text("Beep!");
  for (int hz : {800, 1200, 600, 0, 440, 0, 0}) tb.Tone(hz);
  Collect();
  EXPECT_EQ(vt_.bells, 0) << "the bell waits for the frame with the text before it";
  tb.Present(s);
  Collect();
  EXPECT_EQ(vt_.bells, 2);
  EXPECT_EQ(vt_.RowText(1), "Beep!");
}

}  // namespace
