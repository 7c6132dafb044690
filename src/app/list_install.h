#pragma once
// The install's decision on a planet's list, apart from the screen: whether the module is
// there already, whether the planet has room for one more module, and the append.

#include <cstdint>

#include "app/checked_steps.h"
#include "base/str.h"

namespace app {

// What AddModuleLine found.
enum AddResult : int { kAppended = 0, kLimitReached = 1, kAlreadyInstalled = 2 };

struct ListCheck {
  // kAppended: the line has room (and is in the list now, unless it was only looked at).
  AddResult result = kAppended;
  bool list_exists = false;
  // The list's lines read up to the decision: all of them where there is room.
  int lines = 0;
};

// The module's line in a list, for the program in `home_dir`.
Str255 ModuleLine(const Str255& home_dir);

// The install on the list of `planet` in `game_dir`, whose record has `slots` module slots
// taken, under the update lock of the list's directory (a killed run's list copies swept
// first). With `write` false nothing is written, and the result says what the install would
// do. Failures end the run with their report.
ListCheck AddModuleLineTo(Steps& steps, const Str255& game_dir, std::int32_t planet, int slots,
                          const Str255& home_dir, bool write);

}  // namespace app
