// SPDX-License-Identifier: MIT
// The text forms of numbers: addresses and bytes in hex, times as minutes and seconds.
#include <gtest/gtest.h>

#include <string>

#include "common/format.h"

using namespace bandlauf;

namespace {

TEST(Format, HexHasFixedWidthUpperCaseAndLeadingZeros) {
  EXPECT_EQ(Hex4(0x0000), "0000");
  EXPECT_EQ(Hex4(0x0300), "0300");
  // The case of the literal's digits is lost in the number, so the capitals must come from Hex4
  // itself.
  EXPECT_EQ(Hex4(0x00ab), "00AB");
  EXPECT_EQ(Hex4(0xFFFF), "FFFF");
  EXPECT_EQ(Hex2(0x00), "00");
  EXPECT_EQ(Hex2(0x0f), "0F");
  EXPECT_EQ(Hex2(0xFF), "FF");
}

TEST(Format, GermanDecimalUsesAComma) {
  EXPECT_EQ(GermanDecimal(0.28, 2), "0,28");
  EXPECT_EQ(GermanDecimal(1, 2), "1,00");
  EXPECT_EQ(GermanDecimal(-3.14159, 3), "-3,142");
  EXPECT_EQ(GermanDecimal(12.5, 0), "12");  // rounded half to even, as printf does
}

// Minutes do not carry into hours: 754 is 12 * 60 + 34, and 6000 gives 100 minutes.
TEST(Format, MinSecShowsWholeMinutesAndTwoDigitSeconds) {
  const struct {
    std::int64_t seconds;
    const char* text;
  } cases[] = {{0, "0:00"}, {5, "0:05"}, {59, "0:59"}, {60, "1:00"}, {754, "12:34"}, {6000, "100:00"}};
  // EXPECT_EQ lets the loop go on after a mismatch, so the streamed seconds tell which case
  // failed.
  for (const auto& c : cases) EXPECT_EQ(MinSec(c.seconds), c.text) << c.seconds;
}

// Rounding to the nearest tenth would turn 59.99 into a full minute; -0.05 covers a negative value
// smaller than one tenth.
TEST(Format, MinSecTenthsRoundsDownToTheTenthAndShowsNegativeAsZero) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0.0, "0:00.0"},   {0.3, "0:00.3"},     // 0.3 * 10 is 2.999…: still three tenths
      {5.36, "0:05.3"},  {59.99, "0:59.9"},   {60.0, "1:00.0"},
      {754.0, "12:34.0"}, {-1.0, "0:00.0"},   {-0.05, "0:00.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(MinSecTenths(c.seconds), c.text) << c.seconds;
}

}  // namespace
