#include "console/terminal_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "base/program_end.h"
#include "console/frame_writer.h"
#include "console/key_decoder.h"
#include "console/signals.h"
#include "console/write_all.h"

namespace platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A lone Esc is told from the start of a sequence by the silence after it.
constexpr auto kEscWait = std::chrono::milliseconds(25);
// Giving the terminal back waits no longer than this for one that has stopped reading.
constexpr int kRestoreWaitMs = 250;
constexpr int kMaxBells = 3;
using ascii::kCtrlZ;

// xterm's title stack: the terminal's own title kept, and given back.
constexpr std::string_view kTitlePush = "\x1b[22;2t";
constexpr std::string_view kTitlePop = "\x1b[23;2t";

// Terminals whose title a program may set (OSC 2). The Linux console reads the same bytes
// as a palette change, and BBS terminals show them, so only these families get them.
bool HasTitle(const std::string& term) {
  for (const std::string_view family : {"xterm", "screen", "tmux", "rxvt", "putty", "alacritty",
                                        "kitty", "foot", "konsole", "gnome", "vte", "st-"})
    if (term.starts_with(family)) return true;
  return false;
}

}  // namespace

struct TerminalBackend::Impl {
  Impl(int in, int out, TermCaps caps, bool owns)
      : in_fd(in),
        out_fd(out),
        owns_out(owns),
        writer(std::move(caps)),
        decoder(true, writer.Caps().charset) {}

  int in_fd;
  int out_fd;
  bool owns_out;
  int write_fd = -1;  // out_fd's terminal, opened non-blocking for our writes alone
  bool own_write_fd = false;
  int restore_flags = -1;  // out_fd's flags, where we had to make it non-blocking itself
  SignalWatch watch{SignalScope::Terminal};
  FrameWriter writer;
  KeyDecoder decoder;
  bool active = false;
  bool have_termios = false;
  termios saved{};
  TermSize size;
  std::optional<Screen> last;     // the screen last drawn, for a redraw
  const Screen* stale = nullptr;  // presented but not drawn: keys were waiting
  bool shape_armed = false;       // the crash path's bytes give the cursor shape back
  SteadyClock::time_point partial_since{};
  bool broken = false;  // Ctrl-C typed or SIGINT
  bool hung_up = false;
  bool tone_on = false;
  int bells = 0;
  bool finished = false;
  bool title_saved = false;  // the terminal keeps its own title while ours shows a wait

  void Start();
  void OpenWriteFd();
  void SetRaw();
  void Arm();
  void Send(std::string_view bytes);
  void SendBounded(std::string_view bytes);
  // ending: the program is about to end, so a terminal that does not read is not waited for.
  void GiveBack(bool ending);
  void Retake();
  void Suspend();
  void QuerySize();
  void CheckSignals();
  void Draw(const Screen& screen);
  void DrawStale();
  void ReadInput();
  void ReadAvailable();
  void Pump(std::optional<SteadyClock::time_point> deadline, bool until_key);
  std::string BellBytes();
};

void TerminalBackend::Impl::OpenWriteFd() {
  // Our own open file description can be non-blocking without touching the shell's.
  std::array<char, PATH_MAX> name{};
  if (ttyname_r(out_fd, name.data(), name.size()) == 0) {
    int fd = open(name.data(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      write_fd = fd;
      own_write_fd = true;
      return;
    }
  }
  write_fd = out_fd;
  int flags = fcntl(out_fd, F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK) && fcntl(out_fd, F_SETFL, flags | O_NONBLOCK) == 0)
    restore_flags = flags;
}

void TerminalBackend::Impl::Send(std::string_view bytes) {
  if (hung_up || bytes.empty()) return;
  WriteWait wait;
  wait.wake_fd = watch.WakeFd();
  wait.give_up = &SignalWatch::Ending;
  if (WriteAll(write_fd, bytes, wait) == WriteResult::Failed) hung_up = true;
}

void TerminalBackend::Impl::SendBounded(std::string_view bytes) {
  if (hung_up || bytes.empty()) return;
  WriteWait wait;
  wait.timeout_ms = kRestoreWaitMs;
  if (WriteAll(write_fd, bytes, wait) == WriteResult::Failed) hung_up = true;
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
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  // Ctrl-C stays a signal, so it is seen while the program writes and not only when it waits;
  // no other key is one. Where SIGINT is ignored it is read as a key instead.
  if (watch.WasIgnored(SIGINT)) {
    raw.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  } else {
    raw.c_lflag |= ISIG | NOFLSH;
    raw.c_cc[VINTR] = 0x03;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    // Ctrl-Z suspends, as in every full-screen program; where nobody could continue us,
    // the stop is ignored (Suspend).
    raw.c_cc[VSUSP] = kCtrlZ;
  }
  raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(in_fd, TCSANOW, &raw);
}

void TerminalBackend::Impl::Arm() {
  // A crash handler cannot build anything: it gets the bytes that give the terminal back
  // ready-made (the cursor shape among them once one was sent). The last frame stays up
  // where there is no alternate screen: it is what the program showed when it died.
  std::string leave = "\x1b[0m";
  if (shape_armed)
    leave += writer.Caps().shapes == TermCaps::Shapes::LinuxConsole ? "\x1b[?0c" : "\x1b[0 q";
  if (writer.Caps().cursor_visibility) leave += "\x1b[?25h";
  if (writer.Caps().autowrap_control) leave += "\x1b[?7h";
  leave += writer.Caps().leave_alt;
  if (have_termios) watch.ArmGiveBack(in_fd, write_fd, saved, leave);
}

void TerminalBackend::Impl::Start() {
  have_termios = tcgetattr(in_fd, &saved) == 0;
  OpenWriteFd();
  QuerySize();
  SetRaw();
  active = true;
  Arm();
  Send(writer.Begin());
}

void TerminalBackend::Impl::GiveBack(bool ending) {
  if (!active) return;
  active = false;
  watch.DisarmGiveBack();
  if (title_saved) {
    title_saved = false;
    Send(kTitlePop);
  }
  // Stopping, the shell must get its screen back whole, however slow the terminal; only an
  // ending signal cuts that short.
  if (ending)
    SendBounded(writer.End());
  else
    Send(writer.End());
  if (have_termios) {
    tcsetattr(in_fd, TCSANOW, &saved);
    // What was typed ahead and never read must not reach the shell as commands. (Not
    // TCSAFLUSH: that waits for the output to drain, which a stalled terminal never does.)
    tcflush(in_fd, TCIFLUSH);
  }
  decoder.Clear();
}

void TerminalBackend::Impl::Retake() {
  SetRaw();
  active = true;
  Arm();
  Send(writer.Begin());
  QuerySize();
  writer.Invalidate();
  if (last) Draw(*last);
}

void TerminalBackend::Impl::Suspend() {
  // A stop nobody could continue, or one the caller asked us to ignore: no stop at all.
  if (watch.WasIgnored(SIGTSTP) || !JobControlled()) return;
  GiveBack(false);
  watch.StopByDefault();
  // Continued. An ending signal that came meanwhile finds the terminal given back already.
  if (watch.EndSignal() == 0) Retake();
}

void TerminalBackend::Impl::CheckSignals() {
  // Handling one can take long (a redraw on a slow terminal), and another may come meanwhile:
  // look again until none is left.
  for (bool again = true; again;) {
    again = false;
    if (int sig = watch.EndSignal()) throw ProgramEnd{128 + sig, sig};
    if (hung_up) throw ProgramEnd{128 + SIGHUP};
    if (watch.TakeStop()) {
      Suspend();
      again = true;
    }
    if (watch.TakeResumed() && active) {
      // Stopped from outside (SIGSTOP): whoever had the terminal meanwhile may have reset it.
      Retake();
      again = true;
    }
    if (watch.TakeResized() && active) {
      QuerySize();
      writer.Invalidate();
      if (last) Draw(*last);
      again = true;
    }
  }
  if (watch.Interrupted() || decoder.BreakQueued()) broken = true;
}

std::string TerminalBackend::Impl::BellBytes() {
  std::string b(static_cast<std::size_t>(std::min(bells, kMaxBells)), '\a');
  bells = 0;
  return b;
}

void TerminalBackend::Impl::Draw(const Screen& screen) {
  stale = nullptr;
  if (!active) return;
  // The bell goes out after the frame that shows what came before it.
  std::string bytes = writer.Frame(screen, size);
  bytes += BellBytes();
  Send(bytes);
  if (!last || &*last != &screen) last = screen;
  if (!shape_armed && (screen.look == CursorLook::Underline || screen.look == CursorLook::Block) &&
      writer.Caps().shapes != TermCaps::Shapes::None) {
    shape_armed = true;
    Arm();
  }
}

void TerminalBackend::Impl::DrawStale() {
  if (stale != nullptr)
    Draw(*stale);
  else if (bells > 0 && active)
    Send(BellBytes());
  else
    bells = 0;
}

void TerminalBackend::Impl::ReadInput() {
  // Not cleared: only what the read fills is looked at.
  std::array<char, 4096> buf;
  ssize_t n = read(in_fd, buf.data(), buf.size());
  if (n > 0) {
    decoder.FeedRead(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    if (decoder.Partial()) partial_since = SteadyClock::now();
    if (decoder.BreakQueued()) broken = true;
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
    hung_up = true;  // end of file or EIO: the terminal has gone
  }
}

void TerminalBackend::Impl::ReadAvailable() {
  pollfd p{in_fd, POLLIN, 0};
  if (poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) ReadInput();
}

void TerminalBackend::Impl::Pump(std::optional<SteadyClock::time_point> deadline, bool until_key) {
  using std::chrono::ceil;
  using std::chrono::milliseconds;
  for (;;) {
    CheckSignals();
    if (broken || (until_key && decoder.HasKey())) return;
    if (stale != nullptr || bells > 0) {
      // A signal that comes while this is written is seen on the next round, before the wait.
      DrawStale();
      continue;
    }

    auto now = SteadyClock::now();
    int timeout = -1;
    if (deadline) {
      if (now >= *deadline) return;
      timeout = static_cast<int>(ceil<milliseconds>(*deadline - now).count());
    }
    if (decoder.Partial()) {
      auto esc_deadline = partial_since + kEscWait;
      if (now >= esc_deadline) {
        decoder.Flush();
        continue;
      }
      int esc_ms = static_cast<int>(ceil<milliseconds>(esc_deadline - now).count());
      timeout = timeout < 0 ? esc_ms : std::min(timeout, esc_ms);
    }

    std::array<pollfd, 2> fds{pollfd{in_fd, POLLIN, 0}, pollfd{watch.WakeFd(), POLLIN, 0}};
    int r = poll(fds.data(), fds.size(), timeout);
    if (r < 0) {
      if (errno != EINTR) hung_up = true;
      continue;
    }
    if (fds[1].revents & POLLIN) watch.Drain();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) ReadInput();
  }
}

TerminalBackend::TerminalBackend(int in_fd, int out_fd, TermCaps caps, bool owns_out)
    : impl_(std::make_unique<Impl>(in_fd, out_fd, std::move(caps), owns_out)) {
  impl_->Start();
}

TerminalBackend::~TerminalBackend() {
  impl_->GiveBack(true);
  if (impl_->own_write_fd) close(impl_->write_fd);
  if (impl_->restore_flags >= 0) fcntl(impl_->out_fd, F_SETFL, impl_->restore_flags);
  if (impl_->owns_out) close(impl_->out_fd);
}

void TerminalBackend::Present(const Screen& screen) {
  if (!impl_->active) return;
  impl_->CheckSignals();
  // Keys already decoded cost nothing to look at; only with none is the terminal asked.
  if (!impl_->decoder.HasKey()) impl_->ReadAvailable();
  if (impl_->decoder.HasKey() || impl_->broken) {
    impl_->stale = &screen;  // the program will read on at once: no frame yet
    return;
  }
  impl_->Draw(screen);
  impl_->CheckSignals();
}

Key TerminalBackend::WaitKey() {
  for (;;) {
    impl_->Pump(std::nullopt, true);
    if (impl_->broken) return Key::Break();
    Key k = *impl_->decoder.Next();
    if (k.kind == Key::Kind::Break) impl_->broken = true;
    // Read as a key where the terminal sends no signals: a stop all the same, never a
    // character in a field.
    if (k == Key::Char(kCtrlZ)) {
      impl_->Suspend();
      continue;
    }
    return k;
  }
}

void TerminalBackend::DiscardKeys() {
  impl_->decoder.Clear();
  if (impl_->active) tcflush(impl_->in_fd, TCIFLUSH);
}

bool TerminalBackend::BreakRequested() {
  impl_->CheckSignals();
  return impl_->broken;
}

void TerminalBackend::Tone(int hz) {
  // A terminal has one sound: the bell, once for each tone that starts after silence.
  if (hz > 0 && !impl_->tone_on) ++impl_->bells;
  impl_->tone_on = hz > 0;
}

void TerminalBackend::Sleep(int ms) {
  if (ms <= 0) {
    impl_->CheckSignals();
    return;
  }
  impl_->DrawStale();
  impl_->Pump(SteadyClock::now() + std::chrono::milliseconds(ms), false);
}

void TerminalBackend::ShowWait(std::string_view text) {
  Impl& d = *impl_;
  if (!d.active || !HasTitle(d.writer.Caps().name)) return;
  if (text.empty()) {
    if (d.title_saved) d.Send(kTitlePop);
    d.title_saved = false;
    return;
  }
  std::string bytes;
  if (!d.title_saved) bytes = std::string(kTitlePush);
  d.title_saved = true;
  // Only printable ASCII: a name from the game's files must not end the sequence early.
  bytes += "\x1b]2;";
  for (const char c : text) bytes += c >= 0x20 && c < 0x7F ? c : '?';
  bytes += '\a';
  d.Send(bytes);
}

void TerminalBackend::Finish(const Screen& screen) {
  Impl& d = *impl_;
  if (d.finished) return;
  d.finished = true;
  // Ending by a signal, the terminal may have stopped reading: no last frame, only the
  // bounded restore and the final text.
  if (d.active && d.watch.EndSignal() == 0) d.Draw(screen);
  d.GiveBack(true);
  // What the program said last stays readable in the shell, as it would on the PC.
  d.SendBounded(d.writer.FinalText(screen));
}

}  // namespace platform
