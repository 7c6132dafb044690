#pragma once
// One-letter menu answers: waits for an allowed letter, or Enter for the first one.

#include "base/str.h"
#include "console/console.h"

namespace input {

// Stores the chosen letter, upper-cased, in `answer`. Nothing is echoed.
void AskKey(platform::Console& con, char& answer, const platform::Str255& allowed);

}  // namespace input
