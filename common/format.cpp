// SPDX-License-Identifier: MIT
// Text forms of numbers.
#include "common/format.h"

#include <algorithm>
#include <cstdio>

namespace bandlauf {

std::string Hex4(std::uint16_t value) {
  char buf[8];
  // The mask-free cast is enough because a 16-bit value never needs more than four digits.
  std::snprintf(buf, sizeof buf, "%.4X", static_cast<unsigned>(value));
  return buf;
}

std::string Hex2(std::uint8_t value) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%.2X", static_cast<unsigned>(value));
  return buf;
}

std::string MinSec(std::int64_t seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return buf;
}

std::string MinSecTenths(double seconds) {
  // Works in whole tenths so that 59.96 gives 0:59.9, not 0:60.0. The 1e-6 lifts a product just
  // under a tenth, such as 7.999999999999999 to 8; NaN fails the comparison and gives 0.
  const std::int64_t tenths = seconds > 0 ? static_cast<std::int64_t>(seconds * 10 + 1e-6) : 0;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s.%lld", MinSec(tenths / 10).c_str(), static_cast<long long>(tenths % 10));
  return buf;
}

std::string GermanDecimal(double value, int places) {
  char text[64];
  // A negative precision would make printf fall back to six places, hence the lower bound.
  std::snprintf(text, sizeof text, "%.*f", std::clamp(places, 0, 12), value);
  std::string out(text);
  // A locale that already writes a comma passes through unchanged.
  std::replace(out.begin(), out.end(), '.', ',');
  return out;
}

}  // namespace bandlauf
