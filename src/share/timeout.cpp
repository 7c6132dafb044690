#include "share/timeout.h"

#include <cmath>

namespace share {

namespace {

constexpr std::int64_t kDayHundredths = 24LL * 60 * 60 * 100;

// Whole hundredths, so that 20.00 - 10.00 can never come out as 9.999... and cut to 9.
std::int64_t Hundredths(double seconds) {
  return std::llround(seconds * 100.0);
}

}  // namespace

double SecondsOfDay(platform::Console& con) {
  const platform::TimeOfDay t = con.TimeNow();
  return t.hour * 3600.0 + t.minute * 60.0 + t.second + t.hundredths / 100.0;
}

bool TimedOut(platform::Console& con, double start, std::int16_t seconds) {
  const std::int64_t now = Hundredths(SecondsOfDay(con));
  std::int64_t begun = Hundredths(start);
  if (now < begun) begun -= kDayHundredths;  // the day has turned since the start
  const std::int64_t whole = (now - begun) / 100;
  return seconds <= whole;
}

}  // namespace share
