#pragma once
// The memo file beside the program, DUSKIGM.DAT: the game directory and the planet of the
// last install, offered by the next run.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "app/checked_steps.h"
#include "base/str.h"

namespace app {

inline constexpr char kMemoName[] = "DUSKIGM.DAT";

// The longest HomeDir whose module line still fits in 255 characters.
inline constexpr std::size_t kMaxHomeDir = 255 - 41;

struct Memo {
  Str255 dir;
  std::int32_t planet = 0;
};

// HomeDir, the directory of the program's file: `program_path`, or the running program's
// file when it is empty. One too long for the module line ends the run with a message.
Str255 FindHomeDir(runtime::Runtime& rt, const platform::Dos& dos, const std::string& program_path);

// The memo's temporary files that a killed run left in `home_dir` (see leftovers.h), swept at
// a run's start under the memo's update lock when it is free at once: a run that holds it is
// writing its memo, and sweeps them itself.
void RemoveMemoTemporariesAtStart(platform::Dos& dos, platform::IoStatus& io,
                                  const Str255& home_dir);

// The memo in `home_dir`; nothing when there is none. A damaged one ends the run with its
// run-time error report.
std::optional<Memo> ReadMemoIn(Steps& steps, const Str255& home_dir);
// Replaces the memo in `home_dir` in one step; a failure ends the run with its report.
void WriteMemoIn(Steps& steps, const Str255& home_dir, const Memo& memo);

}  // namespace app
