/*
 * Checks the plain and comma-grouped text of 32-bit numbers and the clamping of a value to a
 * range, each from a table of inputs and expected results.
 */
#include "base/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using platform::ClampRange;
using platform::GroupedNumber;
using platform::IntText;

TEST(NumberText, IntTextAndGroupedNumber) {
  // The smallest value is included because it has no positive counterpart in 32 bits: negating it
  // before taking its digits would overflow.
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

// The order matters only when the bounds are crossed. For 7 with low 10 and high 1, the upper
// bound gives 1 and the lower then 10; the other order would end at 1.
TEST(NumberText, ClampRangeAppliesTheUpperBoundFirst) {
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

}  // namespace
