#pragma once
// The uninstall's decision on a planet's list, apart from the screen: the list rewritten
// without the module's lines, through a copy that replaces it in one step.

#include <cstdint>

#include "app/checked_steps.h"
#include "base/str.h"

namespace app {

struct Removal {
  bool list_exists = true;
  // The module's lines taken out (or, when only looked at, that would be).
  int removed = 0;
  // Every line was the module's: the list is gone (or would be).
  bool erased = false;
};

// Takes the module's lines out of the list of `planet` in `game_dir` through a copy beside
// it, under the update lock of the list's directory (a killed run's copies swept first). A
// list that is not there is left so; with `write` false nothing is written, and the result
// says what the uninstall would do. Failures end the run with their report.
Removal RemoveModuleLines(Steps& steps, const Str255& game_dir, std::int32_t planet, bool write);

}  // namespace app
