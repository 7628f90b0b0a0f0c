// SPDX-License-Identifier: MIT
// Text forms of numbers that the window, the command line and the messages share.
#pragma once

#include <cstdint>
#include <string>

namespace bandlauf {

// Four hex digits, upper case, with leading zeros ("0300").
std::string Hex4(std::uint16_t value);
// Two hex digits, upper case, with leading zeros ("0F").
std::string Hex2(std::uint8_t value);
// A duration or a point in time as minutes and seconds ("0:05", "12:34"); whole
// seconds, rounded down.
std::string MinSec(std::int64_t seconds);
// A place in a recording as minutes, seconds and tenths ("0:05.3", "12:34.0"); rounded
// down to the tenth, negative times as 0.
std::string MinSecTenths(double seconds);

// A number with the given places after a decimal comma, as German writes it ("0,28").
std::string GermanDecimal(double value, int places);

}  // namespace bandlauf
