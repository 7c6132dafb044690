/*
 * Checks that case conversion touches only the letters A to Z and passes code page bytes above
 * 0x7F through unchanged.
 */
#include "base/ascii.h"

#include <gtest/gtest.h>

namespace {

using platform::ascii::Lower;
using platform::ascii::Upper;

TEST(Ascii, OnlyAToZChangeCase) {
  EXPECT_EQ(Upper("c:\\games\\mail"), "C:\\GAMES\\MAIL");
  EXPECT_EQ(Upper("Orbs 12 \x84x\x94~z{"), "ORBS 12 \x84X\x94~Z{");
  EXPECT_EQ(Upper(""), "");
  EXPECT_EQ(Lower("UTF-8 @[\x8E\x99Z`"), "utf-8 @[\x8E\x99z`");
}

}  // namespace
