#pragma once
// A stopwatch in whole seconds for loops that wait on a file another program holds. It
// survives one midnight; the caller keeps the start.

#include <cstdint>

#include "platform/console/console.h"

namespace share {

// Seconds since midnight, to the hundredth.
double SecondsOfDay(platform::Console& con);
// True once `seconds` whole seconds have passed since `start` (an earlier SecondsOfDay);
// at once for 0 or less.
bool TimedOut(platform::Console& con, double start, std::int16_t seconds);

}  // namespace share
