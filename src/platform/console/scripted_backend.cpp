/*
 * Takes keys from a plain input descriptor and writes the screen once, as text, when the program
 * finishes. WaitKey pulls bytes through ReadMore into the key decoder until a key comes out. Once
 * the input has ended and the decoder has nothing left, or SIGINT cuts the wait short, it gives a
 * Break key. The interrupt flag, once set, stays set until another backend is constructed.
 */
#include "platform/console/scripted_backend.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "platform/console/screen_text.h"

namespace platform {

namespace {

// Set from the SIGINT handler; nothing else may be touched there.
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) { g_interrupted = 1; }

}  // namespace

ScriptedBackend::ScriptedBackend(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {
  g_interrupted = 0;
  struct sigaction sa {};
  // No SA_RESTART is set, so SIGINT makes a blocked read fail with EINTR and ReadMore gets to see
  // the flag.
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
}

ScriptedBackend::~ScriptedBackend() { signal(SIGINT, SIG_DFL); }

bool ScriptedBackend::ReadMore() {
  if (eof_) return false;
  unsigned char buf[256];
  for (;;) {
    ssize_t n = read(in_fd_, buf, sizeof buf);
    if (n > 0) {
      for (ssize_t i = 0; i < n; ++i) decoder_.Feed(buf[i]);
      return true;
    }
    if (n < 0 && errno == EINTR) {
      if (g_interrupted) return false;
      continue;
    }
    eof_ = true;
    return false;
  }
}

Key ScriptedBackend::WaitKey() {
  while (!decoder_.HasKey()) {
    if (g_interrupted) return Key::Break();
    if (!ReadMore()) {
      if (g_interrupted) return Key::Break();
      decoder_.Flush();
      // The script has said all it will: waiting for a key now would wait forever.
      if (!decoder_.HasKey()) return Key::Break();
    }
  }
  return decoder_.Next();
}

void ScriptedBackend::DiscardKeys() { decoder_.Clear(); }

bool ScriptedBackend::BreakRequested() { return g_interrupted != 0; }

void ScriptedBackend::Sleep(int ms) {
  if (ms <= 0) return;
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  // nanosleep writes the time left back into ts, so a wait cut short by another signal goes on
  // with the rest.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR && !g_interrupted) {
  }
}

void ScriptedBackend::Finish(const Screen& screen) {
  if (finished_) return;
  finished_ = true;
  std::string text = ScreenText(screen);
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t n = write(out_fd_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace platform
