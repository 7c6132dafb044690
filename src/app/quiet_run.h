#pragma once
// A run of the dialogues' steps without the screen, for the commands: a console that never
// reads the terminal and draws nothing, and, for what must write nothing, claims that let
// only reading opens through.

#include <memory>

#include "console/backend.h"
#include "dosbase/claim_hook.h"

namespace app {

// A console nobody sees: the dialogues' steps run on it unchanged, their waits real. No key
// ever comes (a step that asked for one would end as at Ctrl-Break).
class QuietBackend final : public platform::Backend {
 public:
  void Present(const platform::Screen&) override {}
  platform::Key WaitKey() override { return platform::Key::Break(); }
  void DiscardKeys() override {}
  bool BreakRequested() override { return false; }
  void Tone(int) override {}
  void Sleep(int ms) override;
  void Finish(const platform::Screen&) override {}
  // A wait's start is said in a line on stderr, so that a script's log shows why it paused.
  void ShowWait(std::string_view text) override;
};

// Every claim that could change a file is refused, so that whatever the reading meets (a
// halt that would log it, say), nothing is written: only opens for reading pass, on to
// `next` (the emulators' locks) as usual.
std::unique_ptr<platform::dos::ClaimHook> ReadOnlyClaims(
    std::unique_ptr<platform::dos::ClaimHook> next);

}  // namespace app
