/*
 * Checks that a fixed-capacity string cuts text to fit instead of failing, whichever constructor
 * or edit brings it in, and that byte values come back unchanged.
 */
#include "base/str.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::Str;
using platform::Str255;
using platform::Str30;

TEST(Str, CutsAtCapacityWhateverTheWayIn) {
  std::string long_text(300, 'x');
  Str255 a(long_text);
  EXPECT_EQ(a.size(), 255u);
  Str30 b("123456789012345678901234567890EXTRA");
  EXPECT_EQ(b, "123456789012345678901234567890");
  Str30 c;
  // The append already fills all 30 places, so the chained push_back finds no room and the last
  // character stays 'x'.
  c.append(long_text).push_back('y');
  EXPECT_EQ(c.size(), 30u);
  EXPECT_EQ(c.back(), 'x');
  Str30 d("abc");
  d.append(100, '-');
  EXPECT_TRUE(d.full());
  Str30 from_wider = Str255(long_text);
  EXPECT_EQ(from_wider.size(), 30u);
}

TEST(Str, InsertAndEraseKeepTheBounds) {
  Str<4> s("abcd");
  s.insert(1, 'X');  // full: the last character drops off
  EXPECT_EQ(s, "aXbc");
  s.insert(s.size(), 'Y');  // at the end of a full text there is no room
  EXPECT_EQ(s, "aXbc");
  s.erase(0, 2);
  EXPECT_EQ(s, "bc");
  s.insert(2, 'Z');
  EXPECT_EQ(s, "bcZ");
  s.erase(5);  // past the end: nothing
  s.erase(1, 99);
  EXPECT_EQ(s, "b");
  s.truncate(0);
  EXPECT_TRUE(s.empty());
  s.pop_back();
  EXPECT_TRUE(s.empty());
}

TEST(Str, HoldsEveryByte) {
  std::string all;
  // The 255 values from 0 to 254 fill the capacity exactly. NUL goes in first, so a copy that
  // stopped at a terminator would fail here.
  for (int b = 0; b < 255; ++b) all += static_cast<char>(b);
  Str255 s(all);
  for (int b = 0; b < 255; ++b) EXPECT_EQ(s.byte(static_cast<std::size_t>(b)), b);
}

}  // namespace
