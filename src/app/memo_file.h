#pragma once
// The memo file beside the program, DUSKIGM.DAT: the game directory and the planet of the
// last install, offered by the next run.

#include <cstdint>
#include <optional>

#include "app/checked_steps.h"
#include "base/str.h"

namespace app {

inline constexpr char kMemoName[] = "DUSKIGM.DAT";

struct Memo {
  Str255 dir;
  std::int32_t planet = 0;
};

// The memo in `home_dir`; nothing when there is none. A damaged one ends the run with its
// run-time error report.
std::optional<Memo> ReadMemoIn(Steps& steps, const Str255& home_dir);
// Replaces the memo in `home_dir` in one step; a failure ends the run with its report.
void WriteMemoIn(Steps& steps, const Str255& home_dir, const Memo& memo);

}  // namespace app
