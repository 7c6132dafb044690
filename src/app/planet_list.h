#pragma once
// `duskcfg --list`: where the module is installed, read the way the dialogues read the
// game's files, without the screen, and without writing anything.

#include <string>

#include "base/io_status.h"
#include "console/charset.h"
#include "dos/dos.h"
#include "emulators/emulator_settings.h"

namespace app {

struct ListOutcome {
  int code = 0;     // 0, or a command's exit code for what could not be read
  std::string out;  // one line per planet that carries the module, then a count; or JSON
  std::string err;  // why not, for stderr
};

// The planets of the game in `game_dir` (a DOS or host path; empty: the memo's game
// directory) whose lists hold the module's line. Names are written in `charset`. `dos`
// must not have opened anything yet: from here on it refuses every write, and reads with
// the emulators' schemes of `share`. With `json`, one JSON object instead of the lines, with
// every planet in it.
[[gnu::cold]] ListOutcome ListInstalls(platform::Dos& dos, platform::IoStatus& io,
                                       const std::string& game_dir, platform::Charset charset,
                                       const platform::dos::EmulatorSettings& share,
                                       bool json = false);

}  // namespace app
