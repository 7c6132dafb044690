#pragma once
// The backend for a person at a terminal: raw mode, the alternate screen, only changed cells
// sent, CP437 glyphs, 16 colours and blink, the three cursor looks; the terminal is given back
// as it was found on every way out.

#include <memory>

#include "platform/console/backend.h"

namespace platform {

class TerminalBackend final : public Backend {
 public:
  // Takes over the terminal behind in_fd/out_fd (both terminals).
  TerminalBackend(int in_fd, int out_fd);
  ~TerminalBackend() override;  // restores the terminal if Finish was not reached
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  void Present(const Screen& screen) override;
  Key WaitKey() override;
  void DiscardKeys() override;
  bool BreakRequested() override;
  void Tone(int hz) override;
  void Sleep(int ms) override;
  void Finish(const Screen& screen) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
