// SPDX-License-Identifier: MIT
// A machine program as Z80 instructions from its load address, through the z80ex
// library's disassembler; the page has none and shows the hex view instead.
#include "content/program_bytes.h"

#include <algorithm>

#ifdef BANDLAUF_HAVE_DASM
#include <z80ex/z80ex_dasm.h>
#endif

#include "common/format.h"

namespace bandlauf {

bool HasDisassembler() {
#ifdef BANDLAUF_HAVE_DASM
  return true;
#else
  return false;
#endif
}

#ifdef BANDLAUF_HAVE_DASM
namespace {

// The longest Z80 instruction, and room for its text.
constexpr int LongestInstruction = 4;
constexpr int InstructionTextSize = 64;

struct TReadContext {
  const TProgramBytes* Program;
  std::size_t End;  // bytes from here on are not the program's: read as 00
};

Z80EX_BYTE ReadByte(Z80EX_WORD addr, void* user) {
  const auto* c = static_cast<const TReadContext*>(user);
  const auto offset = static_cast<std::uint16_t>(addr - c->Program->Address);
  return offset < c->End ? c->Program->Bytes[offset] : 0;
}

// Bytes that make no whole instruction, written as the disassembler writes numbers:
// "DB #3E,#01".
std::string DefineBytes(const TProgramBytes& program, std::size_t from, std::size_t to) {
  std::string text = "DB ";
  for (std::size_t i = from; i < to; ++i) text += (i > from ? ",#" : "#") + Hex2(program.Bytes[i]);
  return text;
}

}  // namespace

std::vector<TContentLine> Disassembly(const TProgramBytes& program, std::uint16_t start) {
  std::vector<TContentLine> lines;
  const std::size_t end = program.Length;
  TReadContext context{&program, end};
  const auto startOffset = static_cast<std::uint16_t>(start - program.Address);
  for (std::size_t at = 0; at < end;) {
    const auto address = static_cast<std::uint16_t>(program.Address + at);
    char text[InstructionTextSize] = {};
    int states = 0, states2 = 0;
    const int length = z80ex_dasm(text, sizeof text, 0, &states, &states2, ReadByte, address, &context);
    std::size_t next = at + static_cast<std::size_t>(std::clamp(length, 1, LongestInstruction));
    std::string shown = text;
    // An instruction must not run past the program's end or over its start address:
    // the bytes before either are shown as bytes.
    const std::size_t cut = startOffset > at && startOffset < next ? std::size_t{startOffset} : end;
    if (next > cut) {
      next = cut;
      shown = DefineBytes(program, at, next);
    }
    lines.push_back({.Kind = TContentLineKind::lkInstruction,
                     .Address = address,
                     .Bytes = HexBytes(program, at, next),
                     .Text = shown,
                     .Start = at == startOffset,
                     .Blocks = BlocksOfBytes(program, at, next)});
    at = next;
  }
  return lines;
}
#else
std::vector<TContentLine> Disassembly(const TProgramBytes&, std::uint16_t) { return {}; }
#endif

}  // namespace bandlauf
