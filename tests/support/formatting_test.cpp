#include "support/formatting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/console_fixture.h"

namespace {

using platform::ToneRecord;
using support::ClampRange;
using support::GroupedNumber;
using support::IntText;
using testing_support::ConsoleFixture;

TEST(Formatting, IntTextAndGroupedNumber) {
  const struct {
    std::int32_t n;
    const char* text;
    const char* grouped;
  } cases[] = {
      {0, "0", "0"},
      {7, "7", "7"},
      {-5, "-5", "-5"},
      {12, "12", "12"},
      {100, "100", "100"},
      {999, "999", "999"},
      {1000, "1000", "1,000"},
      {2000, "2000", "2,000"},
      {65535, "65535", "65,535"},
      {999999, "999999", "999,999"},
      {1234567, "1234567", "1,234,567"},
      {2147483647, "2147483647", "2,147,483,647"},
      {-2147483647 - 1, "-2147483648", "-2,147,483,648"},
      {-123, "-123", "-123"},
      {-1234, "-1234", "-1,234"},
      {-123456, "-123456", "-123,456"},  // the sign is no digit of a group
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IntText(c.n), c.text) << c.n;
    EXPECT_EQ(GroupedNumber(c.n), c.grouped) << c.n;
  }
}

TEST(Formatting, ClampRangeAppliesTheUpperBoundFirst) {
  const struct {
    std::int32_t value, low, high, result;
  } cases[] = {
      {150, 0, 100, 100}, {-3, 0, 100, 0}, {5, 0, 0, 0},
      {50, 0, 100, 50},   {0, 0, 100, 0},  {100, 0, 100, 100},
      {7, 10, 1, 10},     {-7, 10, 1, 10}, {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClampRange(c.value, c.low, c.high), c.result)
        << c.value << " in " << c.low << ".." << c.high;
  }
}

std::vector<ToneRecord> FirstAlarm() {
  ConsoleFixture f;
  support::AlarmSound(f.con);
  return f.keys.Tones();
}

// From a fresh seed every run plays the same sweep: its draws give the first pitch, the
// target, the step and the count; each tone sounds 10 ms, and the pitch walks by the step
// toward the target (down when it is there) and then swings around it.
TEST(Formatting, AlarmPlaysTheSameSweepFromAFreshSeed) {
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
