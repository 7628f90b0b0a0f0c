// SPDX-License-Identifier: MIT
// Repair by the block sum.
#include "decode/block_repair.h"

#include <span>
#include <vector>

namespace bandlauf {

namespace {

// Bit decisions up to this margin are tried both ways: besides the doubtful ones, every
// one not far from a boundary, so that a wrong bit that looked fairly sure cannot hide
// behind a doubtful one that happens to balance the sum (both readings fit, and the
// block stays bad). With 0.25 instead, one repair in twenty was wrong on tapes whose
// wrong bits reach a margin of 0.4; with 0.5 none in over 10 000 (bench/README.md).
constexpr float RepairCandidateMargin = 0.5f;
// Bytes holding a doubtful bit, and bit decisions tried, at most: an 8-bit sum cannot
// single out one reading among many more.
constexpr int RepairMaxBytes = 2;
constexpr int RepairMaxBits = 10;

struct TCandidate {
  int Byte = 0;  // 1..128 data, BlockSize the sum
  int Bit = 0;
};

// How flipping a bit decision changes the data bytes' sum minus the sum byte (mod 256).
std::uint8_t FlipChange(const TReadBlock& block, const TCandidate& c) {
  const int weight = 1 << c.Bit;
  const bool set = (block.ByteRead(c.Byte) >> c.Bit) & 1;
  const int change = (set ? -weight : weight) * (c.Byte == BlockSize ? -1 : 1);
  return static_cast<std::uint8_t>(change);
}

}  // namespace

bool RepairBySum(TReadBlock& block) {
  if (block.Good()) return false;
  std::vector<TCandidate> bits;
  int doubtfulBytes = 0;
  for (int i = 0; i < BlockBytesRead; ++i) {
    bool doubtful = false;
    for (int w = 0; w < WavesPerByte; ++w) {
      const float m = block.WaveMargin(i, w);
      if (m < 0) return false;  // a byte that lost its framing, or was not read
      if (m >= RepairCandidateMargin) continue;
      // The number is outside the sum: nothing would tell a wrong bit of it, and a
      // mended block counts as good; so a repair needs it clear. A separator in doubt is
      // a framing in doubt.
      if (i == 0) return false;
      if (w == SeparatorWave) {
        if (m < DoubtfulMargin) return false;
        continue;
      }
      doubtful = doubtful || m < DoubtfulMargin;
      bits.push_back({i, w});
    }
    doubtfulBytes += doubtful ? 1 : 0;
  }
  if (doubtfulBytes == 0 || doubtfulBytes > RepairMaxBytes || static_cast<int>(bits.size()) > RepairMaxBits) return false;
  std::vector<std::uint8_t> changes;
  for (const TCandidate& c : bits) changes.push_back(FlipChange(block, c));
  const auto error = static_cast<std::uint8_t>(block.SumComputed - block.SumRead);
  int matches = 0;
  unsigned match = 0;
  for (unsigned set = 0; set < (1u << bits.size()); ++set) {
    std::uint8_t e = error;
    for (std::size_t k = 0; k < bits.size(); ++k)
      if (set & (1u << k)) e = static_cast<std::uint8_t>(e + changes[k]);
    if (e == 0) {
      ++matches;
      match = set;
    }
  }
  if (matches != 1) return false;
  for (std::size_t k = 0; k < bits.size(); ++k) {
    if (!(match & (1u << k))) continue;
    const auto flip = static_cast<std::uint8_t>(1u << bits[k].Bit);
    if (bits[k].Byte < BlockSize) block.Bytes[static_cast<std::size_t>(bits[k].Byte)] ^= flip;
    else block.SumRead ^= flip;
  }
  block.SumComputed = BlockSum(std::span(block.Bytes).subspan(TBlockLayout::Data.Offset));
  block.Repaired = true;
  return true;
}

}  // namespace bandlauf
