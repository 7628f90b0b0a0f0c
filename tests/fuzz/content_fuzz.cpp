// SPDX-License-Identifier: MIT
// Fuzz target: any bytes as a tape image, and as a file read with its blocks' verdicts,
// shown as content lines in the view chosen and in hex. Input: one byte of flags (bit 0:
// a BASIC file's name, bit 1: the hex view, bits 2-7: which blocks are bad, disputed or
// missing), then the file's content.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/errors.h"
#include "content/tape_content.h"

using namespace bandlauf;

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// The number of bytes a line shows in hex ("3E 01" holds 2).
std::size_t ByteCount(const TContentLine& line) { return line.Bytes.empty() ? 0 : (line.Bytes.size() + 1) / 3; }

void CheckLines(const TContent& c, bool allGood) {
  int starts = 0;
  for (std::size_t i = 0; i < c.Lines.size(); ++i) {
    const TContentLine& l = c.Lines[i];
    Require(l.Kind == TContentLineKind::lkNote || !l.Blocks.empty());
    Require(l.Bytes.empty() || l.Bytes.size() % 3 == 2);
    Require(allGood ? DamageText(l).empty() : DamageText(l).empty() == !LineDamaged(l));
    starts += l.Start;
    if (l.Kind == TContentLineKind::lkInstruction) Require(ByteCount(l) >= 1 && ByteCount(l) <= 4);
    if (l.Kind == TContentLineKind::lkBytes) Require(ByteCount(l) >= 1 && ByteCount(l) <= 16);
    // Instructions and hex rows follow one another without a gap.
    if (i > 0 && l.Kind == c.Lines[i - 1].Kind &&
        (l.Kind == TContentLineKind::lkInstruction || l.Kind == TContentLineKind::lkBytes))
      Require(l.Address == static_cast<std::uint16_t>(c.Lines[i - 1].Address + ByteCount(c.Lines[i - 1])));
    (void)FormatContentLine(l);
  }
  Require(starts <= 1);
  Require(nlohmann::json::parse(ContentJson(c).dump())["lines"].size() == c.Lines.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t flags = data[0];
  TTape tape;
  try {
    tape = BuildTapeImage(std::vector<std::uint8_t>(data + 1, data + size), flags & 1 ? "FUZZ.SSS" : "FUZZ.KCC",
                          "/fuzz", [](const std::string&) {});
  } catch (const Exception&) {
    return 0;
  }
  const bool hex = flags & 2;
  CheckLines(FileContent(ContentSourceOf(tape), hex), true);

  // The same blocks as read, some of them not good (a missing one zero, as merging
  // leaves it).
  TFoundFile f;
  f.Header = tape.TapeHeader;
  for (std::int32_t i = 0; i < BlockCount(tape.TapeImage); ++i) {
    TFileBlock b;
    std::copy_n(tape.TapeImage.begin() + i * BlockSize, BlockSize, b.Read.Bytes.begin());
    b.State = static_cast<TBlockState>((flags >> (2 + (i % 3) * 2)) & 3);
    if (b.State == TBlockState::bsMissing) std::fill(b.Read.Bytes.begin() + 1, b.Read.Bytes.end(), 0);
    f.Blocks.push_back(b);
  }
  CheckLines(FileContent(ContentSourceOf(f), hex), false);
  return 0;
}
