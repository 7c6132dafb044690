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

// The memo in `home_dir`, read at a run's start; nothing when there is none. A damaged one
// ends the run with its run-time error report. Where `sweep`, the memo's temporary files
// that a killed run left there (see leftovers.h) are removed first, under the memo's
// update lock when it is free at once.
std::optional<Memo> ReadMemoAtStart(Steps& steps, const Str255& home_dir, bool sweep);
// Replaces the memo in `home_dir` in one step; a failure ends the run with its report.
void WriteMemoIn(Steps& steps, const Str255& home_dir, const Memo& memo);

}  // namespace app
