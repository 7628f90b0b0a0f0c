// SPDX-License-Identifier: MIT
// Programs made in the tests: BASIC programs line by line as the machine stores them,
// machine programs and texts, each as a tape.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tape/tape_image.h"
#include "tests/common/tape_fixtures.h"

namespace bandlauf {

struct TBasicLine {
  std::uint16_t Number;
  std::vector<std::uint8_t> Text;  // tokens and characters, without the closing 00
};

// Bytes from a text: each character as it is.
inline std::vector<std::uint8_t> Chars(const std::string& s) { return {s.begin(), s.end()}; }
inline std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The program's bytes in memory from address: each line with its next line's address,
// its number, its text and 00; 00 00 at the end.
inline std::vector<std::uint8_t> BasicProgram(const std::vector<TBasicLine>& lines, std::uint16_t address = BasicLoadAddress) {
  std::vector<std::uint8_t> bytes;
  for (const TBasicLine& l : lines) {
    const auto next = static_cast<std::uint16_t>(address + bytes.size() + 4 + l.Text.size() + 1);
    for (std::uint16_t w : {next, l.Number}) {
      bytes.push_back(static_cast<std::uint8_t>(w & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    bytes.insert(bytes.end(), l.Text.begin(), l.Text.end());
    bytes.push_back(0);
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

// count lines of 28 bytes each: 10 PRINT"ABCDEFGHIJKLMNOPQRST", 20 ...
inline std::vector<std::uint8_t> LinesOf28Bytes(std::uint16_t count) {
  std::vector<TBasicLine> lines;
  for (std::uint16_t i = 0; i < count; ++i)
    lines.push_back({static_cast<std::uint16_t>(10 * (i + 1)), std::vector<std::uint8_t>{0x9E, '"'} + Chars("ABCDEFGHIJKLMNOPQRST\"")});
  return BasicProgram(lines);
}

// A BASIC file (type SSS) holding program.
inline TTape BasicTape(const std::vector<std::uint8_t>& program, const std::string& name = "PROG") {
  std::vector<std::uint8_t> data = BasicHeader('S' + BasicTypeBias, name, static_cast<std::uint16_t>(program.size()));
  data.resize(InData(TBasicHeaderLayout::Program));
  data.insert(data.end(), program.begin(), program.end());
  return BuildTapeImage(data, name + ".SSS", name + ".SSS", {});
}

// A machine file named name.ext holding code from aadr, started at sadr.
inline TTape McTape(const std::vector<std::uint8_t>& code, std::uint16_t aadr, std::uint16_t sadr,
                    const std::string& name = "CODE", const std::string& ext = "COM") {
  std::vector<std::uint8_t> data =
      McHeader(name, ext, aadr, static_cast<std::uint16_t>(aadr + code.size()), sadr);
  data.insert(data.end(), code.begin(), code.end());
  return BuildTapeImage(data, name + ".KCC", name + ".KCC", {});
}

}  // namespace bandlauf
