// SPDX-License-Identifier: MIT
// Repair by the block sum.
#include "decode/block_repair.h"

#include <span>
#include <vector>

namespace bandlauf {

namespace {

// Bit decisions up to this margin are tried both ways: besides the doubtful ones, the
// nearly doubtful, so that a wrong bit just beyond the doubt cannot hide behind a
// doubtful one that happens to balance the sum.
constexpr float RepairCandidateMargin = 0.25f;
// Bytes holding a doubtful bit, and bit decisions tried, at most.
constexpr int RepairMaxBytes = 2;
constexpr int RepairMaxBits = 6;

struct TCandidate {
  int Byte = 0;  // 1..128 data, BlockSize the sum
  int Bit = 0;
};

// The sum the data bytes give minus the sum byte, with the bits of set flipped.
int SumError(const TReadBlock& block, const std::vector<TCandidate>& bits, unsigned set) {
  std::array<std::uint8_t, BlockBytesRead> bytes{};
  for (int i = 0; i < BlockBytesRead; ++i) bytes[static_cast<std::size_t>(i)] = block.ByteRead(i);
  for (std::size_t k = 0; k < bits.size(); ++k)
    if (set & (1u << k)) bytes[static_cast<std::size_t>(bits[k].Byte)] ^= static_cast<std::uint8_t>(1u << bits[k].Bit);
  const std::uint8_t sum = BlockSum(std::span(bytes).subspan(TBlockLayout::Data.Offset, BlockDataSize));
  return static_cast<int>(sum) - bytes[BlockSize];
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
      // The number is outside the sum, and a separator in doubt is a framing in doubt.
      if (i == 0 || w == SeparatorWave) {
        if (m < DoubtfulMargin) return false;
        continue;
      }
      doubtful = doubtful || m < DoubtfulMargin;
      bits.push_back({i, w});
    }
    doubtfulBytes += doubtful ? 1 : 0;
  }
  if (doubtfulBytes == 0 || doubtfulBytes > RepairMaxBytes || static_cast<int>(bits.size()) > RepairMaxBits) return false;
  int matches = 0;
  unsigned match = 0;
  for (unsigned set = 0; set < (1u << bits.size()); ++set)
    if (SumError(block, bits, set) == 0) {
      ++matches;
      match = set;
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
