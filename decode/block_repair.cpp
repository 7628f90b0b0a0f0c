// SPDX-License-Identifier: MIT
// Repair by the block sum.
#include "decode/block_repair.h"

#include <algorithm>

#include <bit>
#include <span>
#include <vector>

namespace bandlauf {

namespace {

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

// Bytes that lost their framing a block may have and still be mended, and how many
// choices of their values what is known of them (their bits read at their places, their
// counts of 1 bits) may leave, all together: with more, the sum alone would choose, and
// nothing would tell a wrong bit elsewhere that it absorbs. C(8, 4) = 70 is what a
// byte's length alone leaves at most.
constexpr int RepairMaxLost = 2;
constexpr std::size_t LostCandidatesMax = 70;

bool Lost(const TReadBlock& block, int i) { return block.WaveMargin(i, 0) < 0; }

// The values a byte that lost its framing may have had. Its length counts only where
// the bytes beside it were read: the separator between two lost bytes may have been
// taken half a wave off its place, which moves a 1 bit from one to the other.
std::vector<std::uint8_t> LostCandidates(const TReadBlock& block, int i) {
  const auto k = static_cast<std::size_t>(i);
  const std::uint8_t known = block.KnownBits[k], read = block.ByteRead(i);
  const bool alone = (i == 0 || !Lost(block, i - 1)) && (i + 1 == BlockBytesRead || !Lost(block, i + 1));
  const int ones = alone ? block.OnesByLength[k] : -1;
  std::vector<std::uint8_t> values;
  for (unsigned v = 0; v < 256; ++v)
    if ((v & known) == (read & known) && (ones < 0 || std::popcount(v) == ones))
      values.push_back(static_cast<std::uint8_t>(v));
  return values;
}

// Mends a block whose bytes were all read clearly but for one or two that lost their
// framing: the one choice of their values that fits what is known of them and makes
// the sum right.
bool RepairLostBytes(TReadBlock& block) {
  std::vector<int> lost;
  for (int i = 0; i < BlockBytesRead; ++i) {
    if (Lost(block, i)) {
      lost.push_back(i);
      continue;
    }
    for (int w = 0; w < WavesPerByte; ++w)
      if (block.WaveMargin(i, w) < (w == SeparatorWave ? DoubtfulMargin : RepairCandidateMargin)) return false;
  }
  // The sum does not cover the number.
  if (lost.empty() || static_cast<int>(lost.size()) > RepairMaxLost || lost.front() == 0) return false;
  // The choices left for all of them together: the sum has to single one out of few.
  std::vector<std::vector<std::uint8_t>> candidates;
  std::size_t choices = 1;
  for (int i : lost) {
    candidates.push_back(LostCandidates(block, i));
    choices *= candidates.back().size();
  }
  if (choices == 0 || choices > LostCandidatesMax) return false;
  // The data bytes' sum without the lost ones.
  std::uint8_t base = block.SumComputed;
  for (int i : lost)
    if (i < BlockSize) base = static_cast<std::uint8_t>(base - block.Bytes[static_cast<std::size_t>(i)]);
  auto fits = [&](const std::vector<std::uint8_t>& values) {
    std::uint8_t data = base, sum = block.SumRead;
    for (std::size_t k = 0; k < lost.size(); ++k) {
      if (lost[k] < BlockSize) data = static_cast<std::uint8_t>(data + values[k]);
      else sum = values[k];
    }
    return data == sum;
  };
  int matches = 0;
  std::vector<std::uint8_t> values(lost.size()), match;
  const std::size_t second = lost.size() > 1 ? candidates[1].size() : 1;
  for (std::uint8_t a : candidates[0])
    for (std::size_t j = 0; j < second; ++j) {
      values[0] = a;
      if (lost.size() > 1) values[1] = candidates[1][j];
      if (fits(values) && ++matches == 1) match = values;
    }
  if (matches != 1) return false;
  for (std::size_t k = 0; k < lost.size(); ++k) {
    if (lost[k] < BlockSize) block.Bytes[static_cast<std::size_t>(lost[k])] = match[k];
    else block.SumRead = match[k];
  }
  block.SumComputed = BlockSum(std::span(block.Bytes).subspan(TBlockLayout::Data.Offset));
  block.Repaired = true;
  return true;
}

// Whether byte i was read with every wave clear: its bits known beyond the repair's
// candidates, its separator beyond doubt.
bool ClearByte(const TReadBlock& block, int i) {
  for (int w = 0; w < WavesPerByte; ++w)
    if (block.WaveMargin(i, w) < (w == SeparatorWave ? DoubtfulMargin : RepairCandidateMargin)) return false;
  return true;
}

void SetByte(TReadBlock& block, int i, std::uint8_t value) {
  if (i < BlockSize) block.Bytes[static_cast<std::size_t>(i)] = value;
  else block.SumRead = value;
}

// What is known of byte i of a copy: the bits read clearly at their places (all of them
// where the byte was read clearly) and their values, and its count of 1 bits (-1: none).
struct TByteKnown {
  std::uint8_t Mask = 0, Value = 0;
  int Ones = -1;
};

TByteKnown KnownOf(const TReadBlock& block, int i) {
  const auto k = static_cast<std::size_t>(i);
  if (Lost(block, i)) return {block.KnownBits[k], static_cast<std::uint8_t>(block.ByteRead(i) & block.KnownBits[k]), block.OnesByLength[k]};
  if (ClearByte(block, i)) return {0xFF, block.ByteRead(i), std::popcount(block.ByteRead(i))};
  return {};
}

// Whether two pieces of knowledge of one byte can both be true.
bool Agree(const TByteKnown& a, const TByteKnown& b) {
  const std::uint8_t both = a.Mask & b.Mask;
  if ((a.Value & both) != (b.Value & both)) return false;
  if (a.Ones >= 0 && b.Ones >= 0 && a.Ones != b.Ones) return false;
  if (a.Mask == 0xFF && b.Ones >= 0 && std::popcount(a.Value) != b.Ones) return false;
  return b.Mask != 0xFF || a.Ones < 0 || std::popcount(b.Value) == a.Ones;
}

// Puts what other knows of the bytes into t, where no byte's knowledge disagrees.
bool TakeKnown(TReadBlock& t, const TReadBlock& other) {
  TReadBlock m = t;
  for (int i = 0; i < BlockBytesRead; ++i) {
    const TByteKnown mine = KnownOf(t, i), theirs = KnownOf(other, i);
    if (!Agree(mine, theirs)) return false;
    if (mine.Mask == 0xFF || (theirs.Mask & ~mine.Mask) == 0) continue;
    const auto k = static_cast<std::size_t>(i);
    if (!Lost(other, i)) {
      // Read clearly in the other copy: its value and its waves' margins.
      SetByte(m, i, theirs.Value);
      std::copy_n(other.WaveSure.begin() + i * WavesPerByte, WavesPerByte, m.WaveSure.begin() + i * WavesPerByte);
      m.KnownBits[k] = 0;
      m.OnesByLength[k] = -1;
      continue;
    }
    if (!Lost(t, i)) continue;  // read here with a doubtful bit: its candidates stay
    m.KnownBits[k] = mine.Mask | theirs.Mask;
    SetByte(m, i, static_cast<std::uint8_t>((t.ByteRead(i) & ~theirs.Mask) | theirs.Value));
    if (mine.Ones < 0) m.OnesByLength[k] = static_cast<std::int8_t>(theirs.Ones);
  }
  t = m;
  return true;
}

}  // namespace

bool RepairFromCopies(TReadBlock& block, std::span<const TReadBlock* const> others) {
  if (block.Good()) return false;
  TReadBlock t = block;
  bool gained = false;
  for (const TReadBlock* other : others)
    if (other != &block && !other->Good()) gained = TakeKnown(t, *other) || gained;
  if (!gained) return false;
  t.SumComputed = BlockSum(std::span(t.Bytes).subspan(TBlockLayout::Data.Offset));
  bool clear = t.SumComputed == t.SumRead;
  for (int i = 0; clear && i < BlockBytesRead; ++i) clear = ClearByte(t, i);
  if (clear) t.Repaired = true;
  else if (!RepairBySum(t)) return false;
  block = t;
  return true;
}

bool OnlyNumberLost(const TReadBlock& block) {
  if (block.Good() || !Lost(block, 0) || block.SumComputed != block.SumRead) return false;
  for (int i = 1; i < BlockBytesRead; ++i)
    for (int w = 0; w < WavesPerByte; ++w)
      if (block.WaveMargin(i, w) < (w == SeparatorWave ? DoubtfulMargin : RepairCandidateMargin)) return false;
  return true;
}

bool RepairByNumber(TReadBlock& block, std::uint8_t number) {
  if (block.Good() || !Lost(block, 0)) return false;
  const std::vector<std::uint8_t> values = LostCandidates(block, 0);
  if (std::find(values.begin(), values.end(), number) == values.end()) return false;
  TReadBlock t = block;
  t.Bytes[0] = number;
  std::fill_n(t.WaveSure.begin(), WavesPerByte, static_cast<std::uint8_t>(1 + WaveSureSteps));
  t.KnownBits[0] = 0;
  t.OnesByLength[0] = -1;
  bool clear = t.SumComputed == t.SumRead;
  for (int i = 1; clear && i < BlockBytesRead; ++i)
    for (int w = 0; clear && w < WavesPerByte; ++w)
      clear = t.WaveMargin(i, w) >= (w == SeparatorWave ? DoubtfulMargin : RepairCandidateMargin);
  if (clear) t.Repaired = true;
  else if (!RepairBySum(t)) return false;
  block = t;
  return true;
}

bool RepairBySum(TReadBlock& block) {
  if (block.Good()) return false;
  for (int i = 0; i < BlockBytesRead; ++i)
    if (Lost(block, i)) return RepairLostBytes(block);
  std::vector<TCandidate> bits;
  int doubtfulBytes = 0, nearBytes = 0;
  for (int i = 0; i < BlockBytesRead; ++i) {
    bool doubtful = false, near = false;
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
      near = true;
      bits.push_back({i, w});
    }
    doubtfulBytes += doubtful ? 1 : 0;
    nearBytes += near ? 1 : 0;
  }
  // Where no bit was doubtful but the sum is wrong (a click drew a wave just beyond a
  // boundary), the bytes with a bit near one stand in for the doubtful ones.
  const int suspect = doubtfulBytes > 0 ? doubtfulBytes : nearBytes;
  if (suspect == 0 || suspect > RepairMaxBytes || static_cast<int>(bits.size()) > RepairMaxBits) return false;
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
