#pragma once
// `duskcfg install` and `duskcfg uninstall`: the dialogues' own steps and decisions, run
// without the screen and without a key, their outcome printed for a person (one line) or a
// program (one JSON object), and told by the exit code.

#include <string>

#include "app/command_line.h"
#include "app/diagnosis.h"
#include "base/io_status.h"
#include "console/charset.h"
#include "dos/dos.h"
#include "emulators/emulator_settings.h"

namespace app {

// The commands' exit codes, one meaning each.
enum CommandExit : int {
  kExitDone = 0,         // done, or nothing to do
  kExitUsage = 1,        // an option not understood, a planet out of range
  kExitGameRefused = 2,  // the game's rules: no ORBITS.DAT, eight modules on the planet
  kExitHeld = 3,         // a file stayed held by another program past the wait
  kExitHostRefused = 4,  // permissions, read-only or immutable, a link, no space
};

// The exit code for what stood in the way of a command.
int ExitCodeFor(Cause cause);

struct CommandOutput {
  int code = kExitDone;
  std::string out;  // for stdout: the plain line, or the JSON object
  std::string err;  // for stderr: warnings, and what stood in the way
};

// Runs `command` (an install or an uninstall) on `dos`, which must not have opened anything
// yet. Names are written in `charset`; `share` is what the run shares with; `emulated`: the
// drives are a DOS emulator's (DUSK_DRIVES), so the module's line must hold 8.3 names.
[[gnu::cold]] CommandOutput RunCommand(platform::Dos& dos, platform::IoStatus& io,
                                       const CommandLine& command, platform::Charset charset,
                                       const platform::dos::EmulatorSettings& share, bool emulated);

}  // namespace app
