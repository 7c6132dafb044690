/*
 * Runs a real terminal in raw mode: draws the screen model on it, turns its bytes into keys and
 * gives it back at the end. Start saves the terminal settings and installs the signal handlers,
 * most of whose work is to set flags and write a byte to a pipe. Pump, the wait behind WaitKey and
 * Sleep, polls that pipe together with the input and acts on the flags. An ending signal or a lost
 * terminal becomes a ProgramEnd thrown from ordinary code, not from a handler. Flags and crash
 * data are global, so only one backend can be active at a time.
 */
#include "platform/console/terminal_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console/frame_writer.h"
#include "platform/console/screen_text.h"
#include "platform/console/key_decoder.h"
#include "platform/program_end.h"

namespace platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A lone Esc is told from the start of a sequence by the silence after it.
constexpr auto kEscWait = std::chrono::milliseconds(25);

// Signal handlers may only set these and wake the poll through the pipe.
volatile std::sig_atomic_t g_interrupted = 0;
volatile std::sig_atomic_t g_end_signal = 0;
volatile std::sig_atomic_t g_resized = 0;
volatile std::sig_atomic_t g_resumed = 0;
volatile std::sig_atomic_t g_wake_fd = -1;

// For a crash while the terminal is raw: enough to give it back from a signal handler.
volatile std::sig_atomic_t g_raw = 0;
volatile std::sig_atomic_t g_shape_changed = 0;
volatile std::sig_atomic_t g_linux = 0;
int g_tty_in = -1;
int g_tty_out = -1;
termios g_saved_termios{};

constexpr std::array kFlagSignals{SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGCONT};
constexpr std::array kFatalSignals{SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
std::array<struct sigaction, kFatalSignals.size()> g_old_fatal{};

// Called from a signal handler. One byte in the pipe makes the poll in Pump return even when the
// signal landed just after the flags were checked; a full pipe loses nothing, since the bytes
// already in it wake the poll.
void Wake() {
  int fd = g_wake_fd;
  if (fd >= 0) {
    char b = 0;
    [[maybe_unused]] ssize_t n = write(fd, &b, 1);
  }
}

extern "C" void OnFlagSignal(int sig) {
  int saved_errno = errno;
  switch (sig) {
    case SIGINT: g_interrupted = 1; break;
    case SIGWINCH: g_resized = 1; break;
    case SIGCONT: g_resumed = 1; break;
    default:
      // SIGTERM and SIGHUP land here, and the first one wins: the exit code made from it later,
      // 143 for SIGTERM (128 + 15), does not change if a second follows.
      if (g_end_signal == 0) g_end_signal = sig;
  }
  Wake();
  errno = saved_errno;
}

void WriteRaw(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Gives the terminal back from a signal handler: only async-signal-safe calls.
void GiveBackFromHandler() {
  if (!g_raw) return;
  // Cleared first, so that a second signal arriving during the writes does not give the terminal
  // back twice.
  g_raw = 0;
  static constexpr char kLeave[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";
  if (g_shape_changed) WriteRaw(g_tty_out, g_linux ? "\x1b[?0c" : "\x1b[0 q");
  WriteRaw(g_tty_out, kLeave);
  tcsetattr(g_tty_in, TCSANOW, &g_saved_termios);
}

// Suspended from outside (kill -TSTP; Ctrl-Z itself is only a key here): the shell gets its
// terminal back while we are stopped, and SIGCONT takes it over again.
extern "C" void OnStopSignal(int) {
  int saved_errno = errno;
  GiveBackFromHandler();
  // SIGSTOP cannot be caught, so the process stops here; on SIGCONT the flag handler sets
  // g_resumed and Refresh goes back to raw mode.
  kill(getpid(), SIGSTOP);
  errno = saved_errno;
}

extern "C" void OnFatalSignal(int sig) {
  GiveBackFromHandler();
  // Let whatever handled the signal before (the default: die) have it.
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i)
    if (kFatalSignals[i] == sig) sigaction(sig, &g_old_fatal[i], nullptr);
  // SA_NODEFER leaves the signal unblocked inside its own handler, so this raise reaches the
  // restored action at once.
  raise(sig);
}

// Compares only the first five characters, so a name such as linux-16color counts too; an unset
// TERM does not.
bool IsLinuxConsole() {
  const char* term = std::getenv("TERM");
  return term != nullptr && std::strncmp(term, "linux", 5) == 0;
}

}  // namespace

struct TerminalBackend::Impl {
  Impl(int in, int out) : in_fd(in), out_fd(out), writer(IsLinuxConsole()) {}

  int in_fd;
  int out_fd;
  FrameWriter writer;
  KeyDecoder decoder;
  std::deque<Key> keys;
  bool active = false;
  bool have_termios = false;
  termios saved{};
  std::array<int, 2> wake{-1, -1};
  std::array<struct sigaction, kFlagSignals.size()> old_flag{};
  struct sigaction old_stop {};
  TermSize size;
  std::optional<Screen> last;
  SteadyClock::time_point partial_since{};
  bool broken = false;  // Ctrl-C typed or SIGINT
  bool hung_up = false;
  bool tone_on = false;
  bool finished = false;

  void Start();
  void Restore();
  void SetRaw();
  void Send(std::string_view bytes);
  void QuerySize();
  void ThrowIfEnding();
  void Refresh();
  void TakeKeys();
  void ReadInput();
  void Pump(std::optional<SteadyClock::time_point> deadline, bool until_key);
  void Show(const Screen& screen);
};

void TerminalBackend::Impl::Send(std::string_view bytes) {
  while (!bytes.empty() && !hung_up) {
    ssize_t n = write(out_fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{out_fd, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      // The terminal is gone; the next wait ends the program as a hangup would.
      hung_up = true;
    }
  }
}

void TerminalBackend::Impl::QuerySize() {
  winsize ws{};
  if (ioctl(out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
    size = {ws.ws_col, ws.ws_row};
  else
    size = {};
}

void TerminalBackend::Impl::SetRaw() {
  if (!have_termios) return;
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  // Without ISIG, Ctrl-C arrives as a byte for the decoder and raises no signal; without ICANON,
  // keys come without waiting for Enter.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(in_fd, TCSANOW, &raw);
}

void TerminalBackend::Impl::Start() {
  g_interrupted = 0;
  g_end_signal = 0;
  g_resized = 0;
  g_resumed = 0;
  // Both ends are non-blocking: a handler must not hang on a full pipe, and Pump drains the other
  // end until nothing is left. If the pipe cannot be made, Pump polls the input alone.
  if (pipe2(wake.data(), O_NONBLOCK | O_CLOEXEC) == 0) g_wake_fd = wake[1];

  struct sigaction sa {};
  sa.sa_handler = OnFlagSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kFlagSignals.size(); ++i)
    sigaction(kFlagSignals[i], &sa, &old_flag[i]);

  have_termios = tcgetattr(in_fd, &saved) == 0;
  if (have_termios) {
    g_saved_termios = saved;
    g_tty_in = in_fd;
    g_tty_out = out_fd;
    g_linux = IsLinuxConsole() ? 1 : 0;
    g_shape_changed = 0;
    struct sigaction fatal {};
    fatal.sa_handler = OnFatalSignal;
    sigemptyset(&fatal.sa_mask);
    fatal.sa_flags = SA_NODEFER;
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i)
      sigaction(kFatalSignals[i], &fatal, &g_old_fatal[i]);
    struct sigaction stop {};
    stop.sa_handler = OnStopSignal;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &stop, &old_stop);
  }

  QuerySize();
  SetRaw();
  active = true;
  g_raw = have_termios ? 1 : 0;
  Send(writer.Begin());
}

void TerminalBackend::Impl::Restore() {
  if (!active) return;
  active = false;
  g_raw = 0;
  Send(writer.End());
  if (have_termios) {
    tcsetattr(in_fd, TCSANOW, &saved);
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i)
      sigaction(kFatalSignals[i], &g_old_fatal[i], nullptr);
    sigaction(SIGTSTP, &old_stop, nullptr);
  }
  for (std::size_t i = 0; i < kFlagSignals.size(); ++i)
    sigaction(kFlagSignals[i], &old_flag[i], nullptr);
  g_wake_fd = -1;
  for (int& fd : wake) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

// The handlers cannot throw, so they leave the signal number for this. A lost terminal ends with
// 129 (128 + 1), the same code as a SIGHUP.
void TerminalBackend::Impl::ThrowIfEnding() {
  if (g_end_signal != 0) throw ProgramEnd{128 + g_end_signal};
  if (hung_up) throw ProgramEnd{128 + SIGHUP};
}

void TerminalBackend::Impl::Show(const Screen& screen) {
  if (g_resized) {
    // Cleared before the size is read: a resize that comes in between sets it again, and the next
    // pass picks it up.
    g_resized = 0;
    QuerySize();
    writer.Invalidate();
  }
  Send(writer.Frame(screen, size));
  // The crash path gives the cursor shape back only once one was sent.
  if (screen.look == CursorLook::Underline || screen.look == CursorLook::Block) g_shape_changed = 1;
}

void TerminalBackend::Impl::Refresh() {
  if (g_resumed) {
    // Whoever stopped us may have given the terminal to the shell meanwhile.
    g_resumed = 0;
    SetRaw();
    g_raw = have_termios ? 1 : 0;
    Send(writer.Begin());
    // Goes through the resize path, as the window may have changed size while stopped; Show then
    // measures it and redraws the whole frame.
    g_resized = 1;
  }
  if (g_resized && last) Show(*last);
}

void TerminalBackend::Impl::TakeKeys() {
  while (decoder.HasKey()) {
    Key k = decoder.Next();
    if (k.kind == Key::Kind::Break)
      broken = true;
    else
      keys.push_back(k);
  }
}

void TerminalBackend::Impl::ReadInput() {
  std::array<unsigned char, 256> buf{};
  ssize_t n = read(in_fd, buf.data(), buf.size());
  if (n > 0) {
    for (ssize_t i = 0; i < n; ++i) decoder.Feed(buf[static_cast<std::size_t>(i)]);
    TakeKeys();
    // Restarts the Esc timer after each read that ends inside a sequence, so a sequence arriving
    // in pieces has 25 ms from its last piece.
    if (decoder.Partial()) partial_since = SteadyClock::now();
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
    hung_up = true;  // end of file or EIO: the terminal has gone
  }
}

// Waits until the deadline, if there is one, or with until_key until a key is queued; a break ends
// either wait. Keys that arrive during a Sleep are queued and do not end it.
void TerminalBackend::Impl::Pump(std::optional<SteadyClock::time_point> deadline, bool until_key) {
  using std::chrono::ceil;
  using std::chrono::milliseconds;
  for (;;) {
    ThrowIfEnding();
    if (g_resized || g_resumed) Refresh();
    if (g_interrupted) broken = true;
    if (broken || (until_key && !keys.empty())) return;

    auto now = SteadyClock::now();
    int timeout = -1;
    if (deadline) {
      if (now >= *deadline) return;
      // Rounded up: 0.4 ms left becomes 1, where rounding down would give 0 and make poll spin
      // until the deadline.
      timeout = static_cast<int>(ceil<milliseconds>(*deadline - now).count());
    }
    if (decoder.Partial()) {
      auto esc_deadline = partial_since + kEscWait;
      if (now >= esc_deadline) {
        decoder.Flush();
        TakeKeys();
        continue;
      }
      int esc_ms = static_cast<int>(ceil<milliseconds>(esc_deadline - now).count());
      timeout = timeout < 0 ? esc_ms : std::min(timeout, esc_ms);
    }

    std::array<pollfd, 2> fds{pollfd{in_fd, POLLIN, 0}, pollfd{wake[0], POLLIN, 0}};
    int r = poll(fds.data(), wake[0] >= 0 ? 2 : 1, timeout);
    if (r < 0) {
      if (errno != EINTR) hung_up = true;
      continue;
    }
    if (wake[0] >= 0 && (fds[1].revents & POLLIN)) {
      std::array<char, 64> drain{};
      // Emptied completely, or the leftover bytes would make the next poll return at once.
      while (read(wake[0], drain.data(), drain.size()) > 0) {
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) ReadInput();
  }
}

TerminalBackend::TerminalBackend(int in_fd, int out_fd)
    : impl_(std::make_unique<Impl>(in_fd, out_fd)) {
  impl_->Start();
}

TerminalBackend::~TerminalBackend() {
  impl_->Restore();
}

void TerminalBackend::Present(const Screen& screen) {
  if (!impl_->active) return;
  impl_->last = screen;
  impl_->Show(screen);
}

Key TerminalBackend::WaitKey() {
  impl_->Pump(std::nullopt, true);
  // A break goes ahead of keys already queued. Without one the queue cannot be empty here, because
  // Pump had no deadline and returns for nothing else.
  if (impl_->broken) return Key::Break();
  Key k = impl_->keys.front();
  impl_->keys.pop_front();
  return k;
}

void TerminalBackend::DiscardKeys() {
  impl_->keys.clear();
  impl_->decoder.Clear();
  if (impl_->active) tcflush(impl_->in_fd, TCIFLUSH);
}

bool TerminalBackend::BreakRequested() {
  impl_->ThrowIfEnding();
  if (g_interrupted) impl_->broken = true;
  return impl_->broken;
}

// For 440, 880, 0, 440 the bell rings twice: at the first tone and at the one after the silence.
void TerminalBackend::Tone(int hz) {
  // A terminal has one sound: the bell, once for each tone that starts after silence.
  if (hz > 0 && !impl_->tone_on && impl_->active) impl_->Send("\a");
  impl_->tone_on = hz > 0;
}

void TerminalBackend::Sleep(int ms) {
  if (ms <= 0) {
    impl_->ThrowIfEnding();
    return;
  }
  impl_->Pump(SteadyClock::now() + std::chrono::milliseconds(ms), false);
}

void TerminalBackend::Finish(const Screen& screen) {
  if (impl_->finished) return;
  impl_->finished = true;
  // Present does nothing once Restore has cleared active, so the last frame must go first; the
  // text below is sent after Restore, to the normal screen.
  Present(screen);
  impl_->Restore();
  // What the program said last stays readable in the shell, as it would on the PC.
  impl_->Send(ScreenText(screen, TextStyle::Coloured));
}

}  // namespace platform
