#include "share/timeout.h"

#include <gtest/gtest.h>

#include "support/console_fixture.h"

namespace {

using platform::TimeOfDay;
using share::SecondsOfDay;
using share::TimedOut;
using testing_support::ConsoleFixture;

TEST(Timeout, SecondsOfDayToTheHundredth) {
  ConsoleFixture f;
  f.clock.Set({0, 0, 0, 0});
  EXPECT_EQ(SecondsOfDay(f.con), 0.0);
  f.clock.Set({23, 59, 59, 99});
  EXPECT_DOUBLE_EQ(SecondsOfDay(f.con), 86399.99);
  f.clock.Set({1, 2, 3, 45});
  EXPECT_DOUBLE_EQ(SecondsOfDay(f.con), 3723.45);
}

TEST(Timeout, WholeSecondsAtTheEdgesAndOverMidnight) {
  struct Case {
    TimeOfDay start;
    TimeOfDay now;
    std::int16_t seconds;
    bool timed_out;
  };
  const Case cases[] = {
      {{0, 0, 10, 0}, {0, 0, 19, 99}, 10, false},  // 9.99 s is 9 whole seconds
      {{0, 0, 10, 0}, {0, 0, 20, 0}, 10, true},
      {{0, 0, 10, 1}, {0, 0, 20, 0}, 10, false},
      {{10, 0, 9, 99}, {10, 0, 19, 99}, 10, true},  // no floating-point shortfall
      {{13, 20, 0, 70}, {13, 20, 1, 70}, 1, true},
      {{23, 59, 59, 50}, {0, 0, 0, 30}, 1, false},  // over midnight: 0.80 s
      {{23, 59, 59, 50}, {0, 0, 0, 50}, 1, true},
      {{23, 59, 59, 50}, {0, 0, 9, 50}, 10, true},
      {{23, 59, 59, 50}, {0, 0, 9, 49}, 10, false},
      {{12, 0, 0, 0}, {12, 0, 0, 0}, 0, true},  // 0 or below: at once
      {{12, 0, 0, 0}, {12, 0, 0, 0}, -3, true},
      {{12, 0, 0, 0}, {12, 0, 0, 0}, 1, false},
      // The wrap is applied once: a start just after now reads as almost a day ago.
      {{12, 0, 0, 1}, {12, 0, 0, 0}, 32767, true},
  };
  for (const Case& c : cases) {
    ConsoleFixture f;
    f.clock.Set(c.start);
    const double start = SecondsOfDay(f.con);
    f.clock.Set(c.now);
    EXPECT_EQ(TimedOut(f.con, start, c.seconds), c.timed_out)
        << c.start.hour << ":" << c.start.minute << ":" << c.start.second << "."
        << c.start.hundredths << " -> " << c.now.hour << ":" << c.now.minute << ":" << c.now.second
        << "." << c.now.hundredths << " for " << c.seconds;
  }
}

}  // namespace
