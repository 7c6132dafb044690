#pragma once
// The warbling alarm the directory check sounds when the game is not where it was said to be.

#include "console/console.h"

namespace app {

// A short random sweep of 21 to 40 tones of 10 ms, from the console's random sequence.
void AlarmSound(platform::Console& con);

}  // namespace app
