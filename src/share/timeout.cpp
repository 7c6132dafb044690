#include "share/timeout.h"

namespace share {

double SecondsOfDay(platform::Console& con) {
  const platform::TimeOfDay t = con.TimeNow();
  return t.hour * 3600.0 + t.minute * 60.0 + t.second + t.hundredths / 100.0;
}

WaitStart StartWait(platform::Console& con) {
  return {con.SteadyMs()};
}

bool TimedOut(platform::Console& con, WaitStart start, std::int16_t seconds) {
  const std::int64_t whole = (con.SteadyMs() - start.steady_ms) / 1000;
  return seconds <= whole;
}

}  // namespace share
