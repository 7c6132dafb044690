#include "share/timeout.h"

#include <gtest/gtest.h>

#include "harness/console_fixture.h"

namespace {

using platform::TimeOfDay;
using share::StartWait;
using share::TimedOut;
using testing_support::ConsoleFixture;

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
      // A start just after now was almost a day ago.
      {{12, 0, 0, 1}, {12, 0, 0, 0}, 32767, true},
  };
  for (const Case& c : cases) {
    ConsoleFixture f;
    f.clock.Set(c.start);
    const share::WaitStart start = StartWait(f.con);
    f.clock.AdvanceTo(c.now);
    EXPECT_EQ(TimedOut(f.con, start, c.seconds), c.timed_out)
        << c.start.hour << ":" << c.start.minute << ":" << c.start.second << "."
        << c.start.hundredths << " -> " << c.now.hour << ":" << c.now.minute << ":" << c.now.second
        << "." << c.now.hundredths << " for " << c.seconds;
  }
}

// Daylight saving ending at 03:00, an NTP step or date -s during a wait: the time of day
// jumps, the wait goes on for its own ten seconds all the same.
TEST(Timeout, AStepOfTheWallClockNeitherEndsNorStretchesTheWait) {
  for (const TimeOfDay step : {TimeOfDay{2, 0, 0, 50}, TimeOfDay{4, 0, 0, 50}}) {
    ConsoleFixture f;
    f.clock.Set({3, 0, 0, 0});
    const share::WaitStart start = StartWait(f.con);
    f.clock.Advance(500);
    f.clock.Set(step);
    EXPECT_FALSE(TimedOut(f.con, start, 1)) << step.hour;
    EXPECT_FALSE(TimedOut(f.con, start, 10)) << step.hour;
    f.clock.Advance(9490);
    EXPECT_FALSE(TimedOut(f.con, start, 10)) << step.hour;
    f.clock.Advance(10);
    EXPECT_TRUE(TimedOut(f.con, start, 10)) << step.hour;
  }
}

}  // namespace
