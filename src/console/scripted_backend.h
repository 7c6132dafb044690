#pragma once
// The backend when stdin is not a terminal: keys are read from stdin's bytes, and the final
// screen is written to stdout as text when the program ends, also when it ends by Ctrl-Break,
// SIGTERM or SIGHUP. This makes the installer scriptable (printf 'q' | duskcfg).

#include "console/backend.h"
#include "console/key_decoder.h"
#include "console/signals.h"

namespace platform {

class ScriptedBackend final : public Backend {
 public:
  // Keys are read, and the final screen written, in `charset`.
  ScriptedBackend(int in_fd, int out_fd, Charset charset = Charset::Utf8);
  ScriptedBackend(const ScriptedBackend&) = delete;
  ScriptedBackend& operator=(const ScriptedBackend&) = delete;

  void Present(const Screen&) override {}
  Key WaitKey() override;
  void DiscardKeys() override;
  bool BreakRequested() override;
  void Tone(int) override {}
  void Sleep(int ms) override;
  void Finish(const Screen& screen) override;

 private:
  bool ReadMore();
  void ThrowIfEnding() const;

  int in_fd_;
  int out_fd_;
  Charset charset_;
  bool eof_ = false;
  bool may_block_ = false;  // the input had nothing at a look
  bool finished_ = false;
  SignalWatch watch_{SignalScope::Script};
  KeyDecoder decoder_{false, charset_};
};

}  // namespace platform
