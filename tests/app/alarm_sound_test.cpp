#include "app/alarm_sound.h"

#include <gtest/gtest.h>

#include <vector>

#include "harness/console_fixture.h"

namespace {

using app::AlarmSound;
using platform::ToneRecord;
using testing_support::ConsoleFixture;

std::vector<ToneRecord> FirstAlarm() {
  ConsoleFixture f;
  AlarmSound(f.con);
  return f.keys.Tones();
}

// From a fresh seed every run plays the same sweep: its draws give the first pitch, the
// target, the step and the count; each tone sounds 10 ms, and the pitch walks by the step
// toward the target (down when it is there) and then swings around it.
TEST(AlarmSound, AlarmPlaysTheSameSweepFromAFreshSeed) {
  ConsoleFixture draws;
  const int pitch = 50 + static_cast<int>(draws.con.RandomBelow(2000));
  const int target = 50 + static_cast<int>(draws.con.RandomBelow(2000));
  const int step = 2 + static_cast<int>(draws.con.RandomBelow(30));
  const int count = 20 + static_cast<int>(draws.con.RandomBelow(20));

  const std::vector<ToneRecord> tones = FirstAlarm();
  ASSERT_EQ(tones.size(), static_cast<std::size_t>(count + 1));
  EXPECT_EQ(tones.front().hz, pitch);
  for (std::size_t i = 0; i < tones.size(); ++i) {
    EXPECT_EQ(tones[i].ms, 10) << i;
    EXPECT_GE(tones[i].hz, 19);
    EXPECT_LE(tones[i].hz, 2079);
    if (i > 0) {
      const int before = tones[i - 1].hz;
      EXPECT_EQ(tones[i].hz, before < target ? before + step : before - step) << i;
    }
  }
  EXPECT_EQ(FirstAlarm(), tones);
  // The recorded sweep of seed 0, so a change in the draws or the walk shows.
  const std::vector<int> first = {tones[0].hz, tones[1].hz, tones[2].hz};
  EXPECT_EQ(first, (std::vector<int>{50, 77, 104}));
}

}  // namespace
