// SPDX-License-Identifier: MIT
// Inside content/: a program's bytes as they stood in memory, each with the block it
// came from, and the views built from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "content/tape_content.h"

namespace bandlauf {

struct TProgramBytes {
  std::uint16_t Address = 0;        // of the first byte in memory
  std::vector<std::uint8_t> Bytes;  // every byte the blocks hold from the program's start
  std::vector<std::size_t> BlockOf;  // for each byte, its block (index into Blocks)
  std::vector<TContentBlock> Blocks;
  std::size_t Length = 0;  // the length the header gives, at most Bytes.size()
};

// The blocks bytes [from, to) of a program lie in, in their order.
std::vector<TContentBlock> BlocksOfBytes(const TProgramBytes& program, std::size_t from, std::size_t to);
// The bytes [from, to) in hex, a blank between.
std::string HexBytes(const TProgramBytes& program, std::size_t from, std::size_t to);
// A byte outside 20H-7EH as it is shown in a listing or a text: "«0D»".
std::string ByteMark(std::uint8_t b);

// The hex view of bytes [from, to), 16 to a line, appended to lines.
void AppendHexLines(const TProgramBytes& program, std::size_t from, std::size_t to,
                    std::vector<TContentLine>& lines);

// Where a BASIC program's chain of lines ends: the offset after its last whole line
// (after the 00 00 that ends it, when it ends so).
std::size_t BasicChainEnd(const TProgramBytes& program);
// The load address the first line's "next line" address tells, or BasicLoadAddress
// when the program holds no whole line.
std::uint16_t BasicAddressOf(const std::vector<std::uint8_t>& bytes);
std::vector<TContentLine> BasicListing(const TProgramBytes& program);
std::vector<TContentLine> Disassembly(const TProgramBytes& program, std::uint16_t start);

}  // namespace bandlauf
