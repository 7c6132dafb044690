/*
 * Drops part seconds by integer division: after 1999 ms a limit of 2 still runs.
 */
#include "share/timeout.h"

namespace share {

WaitStart StartWait(platform::Console& con) {
  return {con.SteadyMs()};
}

bool TimedOut(platform::Console& con, WaitStart start, std::int16_t seconds) {
  const std::int64_t whole = (con.SteadyMs() - start.steady_ms) / 1000;
  return seconds <= whole;
}

}  // namespace share
