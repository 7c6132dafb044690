#pragma once
// A run of the dialogues' steps without the screen, for the commands: a console that never
// reads the terminal and draws nothing, and, for what must write nothing, claims that let
// only reading opens through.

#include <memory>

#include "app/checked_steps.h"
#include "app/planet_table.h"
#include "base/io_status.h"
#include "console/backend.h"
#include "console/clock.h"
#include "console/console.h"
#include "dos/dos.h"
#include "dosbase/claim_hook.h"
#include "policy/file_ops.h"
#include "runtime/runtime.h"
#include "screen/coded_writer.h"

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

// What a command runs the dialogues' steps with: the quiet console and everything over it,
// down to the planet file's reading.
struct QuietRun {
  // Opens, as the dialogue makes them, only the game's data files and its own, no host
  // device.
  QuietRun(platform::Dos& dos, platform::IoStatus& io);

  QuietBackend backend;
  platform::RealClock clock;
  platform::Console con{backend, clock};
  runtime::Runtime rt;
  screen::CodedWriter out{rt};
  policy::FileOps files;
  Steps steps;
  PlanetFile planets{steps, out};
};

// Every claim that could change a file is refused, so that whatever the reading meets (a
// halt that would log it, say), nothing is written: only opens for reading pass, on to
// `next` (the emulators' locks) as usual.
std::unique_ptr<platform::dos::ClaimHook> ReadOnlyClaims(
    std::unique_ptr<platform::dos::ClaimHook> next);

}  // namespace app
