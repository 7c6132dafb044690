#pragma once
// The uninstall's decision on a planet's list, apart from the screen: the list rewritten
// without the module's lines, through a copy that replaces it in one step.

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

// Takes the module's lines out of the list `list_name` through the copy `copy_name`, under
// the update lock of the list's directory. A list that is not there is left so; with `write`
// false nothing is written, and the result says what the uninstall would do. Failures end
// the run with their report.
Removal RemoveModuleLines(Steps& steps, const Str255& list_name, const Str255& copy_name,
                          bool write);

}  // namespace app
