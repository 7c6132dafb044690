#include "console/scripted_backend.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>

#include "base/program_end.h"
#include "console/screen_text.h"
#include "console/write_all.h"

namespace platform {

ScriptedBackend::ScriptedBackend(int in_fd, int out_fd, Charset charset)
    : in_fd_(in_fd), out_fd_(out_fd), charset_(charset) {}

void ScriptedBackend::ThrowIfEnding() const {
  if (int sig = watch_.EndSignal()) throw ProgramEnd{128 + sig, sig};
}

bool ScriptedBackend::ReadMore() {
  if (eof_) return false;
  // Not cleared: only what a read fills is looked at.
  std::array<char, 4096> buf;
  for (;;) {
    ThrowIfEnding();
    if (watch_.Interrupted()) return false;
    // Keys already there are read without the wake pipe: a run whose keys all wait in its
    // input never makes one. It is made before the flags are looked at again, so a signal
    // that comes before the wait still ends it.
    const int wake = may_block_ ? watch_.WakeFd() : -1;
    std::array<pollfd, 2> fds{pollfd{in_fd_, POLLIN, 0}, pollfd{wake, POLLIN, 0}};
    const int ready = poll(fds.data(), fds.size(), may_block_ ? -1 : 0);
    if (ready < 0 && errno != EINTR) {
      eof_ = true;
      return false;
    }
    if (ready == 0 && !may_block_) {
      may_block_ = true;
      watch_.WakeFd();
      continue;
    }
    if (fds[1].revents & POLLIN) watch_.Drain();
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
    ssize_t n = read(in_fd_, buf.data(), buf.size());
    if (n > 0) {
      decoder_.FeedRead(std::string_view(buf.data(), static_cast<std::size_t>(n)));
      return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    eof_ = true;
    return false;
  }
}

Key ScriptedBackend::WaitKey() {
  // Keys already decoded are handed out first, even after an interrupt.
  while (!decoder_.HasKey()) {
    if (watch_.Interrupted()) return Key::Break();
    if (!ReadMore()) {
      if (watch_.Interrupted()) return Key::Break();
      decoder_.Flush();
      // The script has said all it will: waiting for a key now would wait forever.
      if (!decoder_.HasKey()) return Key::Break();
    }
  }
  return *decoder_.Next();
}

void ScriptedBackend::DiscardKeys() {
  decoder_.Clear();
}

bool ScriptedBackend::BreakRequested() {
  ThrowIfEnding();
  return watch_.Interrupted();
}

void ScriptedBackend::Sleep(int ms) {
  ThrowIfEnding();
  if (ms <= 0) return;
  // 1500 ms becomes 1 s and 500000000 ns. nanosleep leaves the remaining time in ts, so an
  // interrupted sleep resumes instead of starting over.
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR && !watch_.Interrupted()) ThrowIfEnding();
  ThrowIfEnding();
}

void ScriptedBackend::Finish(const Screen& screen) {
  if (finished_) return;
  finished_ = true;
  // An ending signal that led here is already counted, so only a later one cuts this write short.
  watch_.MarkLastWrite();
  WriteWait wait;
  wait.give_up = &SignalWatch::EndingSinceMark;
  WriteAll(out_fd_, ScreenText(screen, TextStyle::Plain, nullptr, charset_), wait);
}

}  // namespace platform
