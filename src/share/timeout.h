#pragma once
// A stopwatch in whole seconds for loops that wait on a file another program holds. The
// caller keeps the start. It measures with the console's steady count, so midnight, a
// daylight-saving change or a step of the wall clock during a wait neither ends nor
// stretches it.

#include <cstdint>

#include "console/console.h"

namespace share {

// When a wait began.
struct WaitStart {
  std::int64_t steady_ms = 0;
};
WaitStart StartWait(platform::Console& con);
// True once `seconds` whole seconds have passed since `start`; at once for 0 or less.
bool TimedOut(platform::Console& con, WaitStart start, std::int16_t seconds);

}  // namespace share
