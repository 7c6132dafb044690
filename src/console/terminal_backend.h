#pragma once
// The backend for a person at a terminal: raw mode, the alternate screen where there is one,
// only changed cells sent, CP437 glyphs, the colours and cursor looks the terminal has; the
// terminal is given back as it was found on every way out, typed-ahead input discarded.

#include <memory>

#include "console/backend.h"
#include "console/term_caps.h"

namespace platform {

class TerminalBackend final : public Backend {
 public:
  // Takes over the terminal behind in_fd/out_fd (both terminals), as `caps` describes it.
  // owns_out: out_fd was opened for us and is closed at the end.
  TerminalBackend(int in_fd, int out_fd, TermCaps caps, bool owns_out = false);
  ~TerminalBackend() override;  // restores the terminal if Finish was not reached
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  // Draws only when the program is about to wait: with keys already typed, nothing is sent.
  void Present(const Screen& screen) override;
  Key WaitKey() override;
  void DiscardKeys() override;
  bool BreakRequested() override;
  void Tone(int hz) override;
  void Sleep(int ms) override;
  void Finish(const Screen& screen) override;
  // In the terminal's title, where the terminal has one; the old title comes back after.
  void ShowWait(std::string_view text) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
