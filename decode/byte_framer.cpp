// SPDX-License-Identifier: MIT
// The byte framer.
#include "decode/byte_framer.h"

#include <algorithm>
#include <cmath>

#include "decode/block_repair.h"

namespace bandlauf {

namespace {

// Rounded down, so that a wave the assembler found doubtful stays doubtful as kept
// (a margin just under DoubtfulMargin was kept as just over it, and the block that
// click left was never mended).
std::uint8_t SureOf(float margin) {
  return static_cast<std::uint8_t>(1 + std::floor(std::clamp(margin, 0.0f, 1.0f) * WaveSureSteps));
}

// A bit read this clearly counts as known in a byte that lost its framing.
const std::uint8_t KnownSure = SureOf(RepairCandidateMargin);

// How far (in 1-bit waves) a stretch between separators may fall short of the shortest
// byte and still be one, and how close to a whole count of 1 bits its length must come
// to tell that count (a share of the difference between a 1-bit and a 0-bit wave).
constexpr double ShortByteSlack = 0.5;
constexpr double OnesSlack = 0.3;
// Bit waves between two separators that only two bytes give (a separator lost whole,
// its time too): one byte gains a wave or two from noise at most.
constexpr int LostSeparatorWaves = 15;

}  // namespace

void TByteFramer::Start(double begin, const TByteLengths& lengths) {
  FBytes.fill(0);
  FSure.fill(0);
  FKnown.fill(0);
  FOnes.fill(-1);
  FLengths = lengths;
  FByteBegin = begin;
  FByteIndex = 0;
  FCount = 0;
  FFirstBreak = FLastBreak = -1;
  FDamaged = false;
  FPrevShort = false;
  FOpenSure = SureOf(1);  // the separator after the sync run
  FOpenLong = false;
}

void TByteFramer::Break(bool damaged) {
  FDamaged = FDamaged || damaged;
  if (FFirstBreak < 0) FFirstBreak = FCount;
  FLastBreak = FCount;
}

int TByteFramer::OnesOfLength(double length) const {
  const double step = 1 - FLengths.Zero;
  if (FLengths.Sep <= 0 || step <= 0) return -1;
  const double ones = (length - 8 * FLengths.Zero - FLengths.Sep) / step;
  const double whole = std::round(ones);
  if (whole < 0 || whole > 8 || std::fabs(ones - whole) > OnesSlack) return -1;
  return static_cast<int>(whole);
}

int TByteFramer::BytesOfLength(double length) const {
  // As many as fit between all bytes the shortest and all the longest; of those, the
  // count that bytes of four 1 bits each (the mean of any data) come closest to.
  const double slack = ShortByteSlack * FLengths.Zero;
  const double shortest = 8 * FLengths.Zero + FLengths.Sep, longest = 8 + FLengths.Sep;
  const double typical = 4 + 4 * FLengths.Zero + FLengths.Sep;
  const int most = std::max(2, static_cast<int>((length + slack) / shortest));
  const int least = std::clamp(static_cast<int>(std::ceil((length - slack) / longest)), 2, most);
  return std::clamp(static_cast<int>(std::lround(length / typical)), least, most);
}

TFrameStep TByteFramer::Take(const TWaveClass& wave, double end, double sync, bool longer) {
  TFrameStep step;
  if (FByteIndex >= BlockBytesRead) return step;
  if (wave.Kind != TWaveKind::wkSep) {
    if (FCount < HeldWaves) {
      FBit[static_cast<std::size_t>(FCount)] = wave.Kind == TWaveKind::wkOne ? 1 : 0;
      FBitSure[static_cast<std::size_t>(FCount)] = SureOf(wave.Margin);
    }
    if (FCount == 8) step.Doubt = true;  // more than 8 bit waves before the separator
    ++FCount;
    return step;
  }
  // A byte of 7 bit waves beside a separator too long for one, not near enough its own
  // length to count as known: a wave was lost into that separator (a dropout's edge took
  // the crossing between them), the last of this byte or the first of the next. The bits
  // on the other side keep their places.
  const bool swallowing = longer && SureOf(wave.Margin) < KnownSure;
  if (FCount == 7 && FFirstBreak < 0 && (swallowing || FOpenLong)) {
    FFirstBreak = FLastBreak = swallowing ? 7 : 0;
  }
  FOpenLong = swallowing;
  const bool timed = sync > 0 && FLengths.Sep > 0;
  const double length = timed ? (end - FByteBegin) / sync : 0;
  const double shortest = 8 * FLengths.Zero + FLengths.Sep;
  if (FCount == 0) {
    // A separator with no bits before it adds no byte; the byte after it is in doubt.
    step.Doubt = true;
    Break();
    return step;
  }
  if (timed && FPrevShort && FByteIndex > 0 && FPrevCount + FCount <= 9 &&
      (end - FPrevBegin) / sync <= 8 + FLengths.Sep + ShortByteSlack * FLengths.Zero) {
    // The separator before came too soon for a byte, and this one ends one byte's time
    // after the one before it: that was a bit wave (or noise) that looked like a
    // separator. The two stretches are one byte, in doubt.
    step.Doubt = true;
    --FByteIndex;
    const int count = std::min(FCount, HeldWaves - FPrevCount);
    std::copy_backward(FBit.begin(), FBit.begin() + count, FBit.begin() + FPrevCount + count);
    std::copy_backward(FBitSure.begin(), FBitSure.begin() + count, FBitSure.begin() + FPrevCount + count);
    std::copy_n(FPrevBit.begin(), FPrevCount, FBit.begin());
    std::copy_n(FPrevSure.begin(), FPrevCount, FBitSure.begin());
    FLastBreak = FLastBreak >= 0 ? FPrevCount + FLastBreak : FPrevCount;
    FFirstBreak = FPrevFirstBreak >= 0 ? FPrevFirstBreak : FPrevCount;
    FCount = FPrevCount + count;
    FDamaged = FDamaged || FPrevDamaged;
    FPrevShort = false;
    FOpenSure = FPrevOpenSure;
    FSepSure = SureOf(wave.Margin);
    EndLostByte(OnesOfLength((end - FPrevBegin) / sync));
    FByteBegin = end;
    step.BlockDone = FByteIndex == BlockBytesRead;
    return step;
  }
  // A byte shorter than any: either a wave of it was lost, or this separator was a bit
  // wave that looked like one; the next separator tells.
  FPrevShort = timed && FCount < 8 && length < shortest - ShortByteSlack * FLengths.Zero;
  if (FPrevShort) {
    FPrevCount = FCount;
    std::copy_n(FBit.begin(), FCount, FPrevBit.begin());
    std::copy_n(FBitSure.begin(), FCount, FPrevSure.begin());
    FPrevFirstBreak = FFirstBreak;
    FPrevBegin = FByteBegin;
    FPrevOpenSure = FOpenSure;
    FPrevDamaged = FDamaged;
  }
  FSepSure = SureOf(wave.Margin);
  const bool twoLong = length >= 2 * shortest - ShortByteSlack * FLengths.Zero;
  if (timed && ((FCount > 8 && (FCount >= LostSeparatorWaves || twoLong)) || (FFirstBreak >= 0 && twoLong))) {
    // A separator was lost (a burst, a click): the stretch holds two bytes or more. The
    // first is the first 8 bits read, the last the 8 before this separator; a byte
    // between them is lost whole.
    step.Doubt = true;
    const int bytes = BytesOfLength(length);
    const int count = std::min(FCount, HeldWaves);
    // Known: the bits before the first break and those after the last one; with no
    // break, only when 8 bits stand on each side of the separator lost.
    const bool broken = FFirstBreak >= 0;
    const bool whole = !broken && count >= 16;
    const int headKnown = broken ? std::min(FFirstBreak, 8) : whole ? 8 : 0;
    const int tailKnown = broken ? count - FLastBreak : whole ? 8 : 0;
    FCount = std::min(count, 8);
    FFirstBreak = headKnown;
    FLastBreak = FCount;
    FSepSure = 0;
    EndLostByte(-1);
    for (int k = 2; k < bytes && FByteIndex < BlockBytesRead - 1; ++k) {
      FCount = 0;
      FFirstBreak = FLastBreak = 0;
      EndLostByte(-1);
    }
    if (FByteIndex < BlockBytesRead) {
      const int from = std::max(0, count - 8);
      for (int w = 0; w + from < count && w < 8; ++w) {
        FBit[static_cast<std::size_t>(w)] = FBit[static_cast<std::size_t>(from + w)];
        FBitSure[static_cast<std::size_t>(w)] = FBitSure[static_cast<std::size_t>(from + w)];
      }
      FCount = std::min(count, 8);
      FFirstBreak = 0;
      FLastBreak = FCount - std::min(tailKnown, FCount);
      FSepSure = SureOf(wave.Margin);
      EndLostByte(-1);
    }
  } else if (FCount != 8 || FFirstBreak >= 0) {
    step.Doubt = FCount != 8;
    EndLostByte(timed ? OnesOfLength(length) : -1);
  } else {
    EndByte(0, -1);
  }
  FByteBegin = end;
  step.BlockDone = FByteIndex == BlockBytesRead;
  return step;
}

void TByteFramer::Cut() {
  if (FCount > 0 && FByteIndex < BlockBytesRead) {
    FLastBreak = FCount;  // nothing is known of its end
    if (FFirstBreak < 0) FFirstBreak = FCount;
    FSepSure = 0;
    EndLostByte(-1);
  }
}

void TByteFramer::EndByte(int from, int) {
  const std::size_t i = static_cast<std::size_t>(FByteIndex);
  std::uint8_t byte = 0;
  for (int w = 0; w < 8 && from + w < std::min(FCount, HeldWaves); ++w) {
    byte = static_cast<std::uint8_t>(byte | (FBit[static_cast<std::size_t>(from + w)] << w));
    FSure[i * WavesPerByte + static_cast<std::size_t>(w)] = FBitSure[static_cast<std::size_t>(from + w)];
  }
  FSure[i * WavesPerByte + SeparatorWave] = FSepSure;
  FBytes[i] = byte;
  ++FByteIndex;
  FCount = 0;
  FFirstBreak = FLastBreak = -1;
  FDamaged = false;
  FOpenSure = FSepSure;
}

void TByteFramer::EndLostByte(int ones) {
  const std::size_t i = static_cast<std::size_t>(FByteIndex);
  const int count = std::min(FCount, HeldWaves);
  // Without a break, the count of waves alone is wrong: the bits are read from the
  // first on, and none is known at its place.
  const bool broken = FFirstBreak >= 0;
  const int head = broken ? std::min(FFirstBreak, 8) : std::min(count, 8);
  const int tail = broken ? count - std::max(FLastBreak, 0) : 0;
  // Bits count from the separator they follow or precede, and the length between the
  // two: only a separator read clearly is one for certain (in a dropout, two bit waves
  // whose crossing was lost look like one).
  const bool headKnown = broken && FOpenSure >= KnownSure, tailKnown = FSepSure >= KnownSure;
  std::uint8_t byte = 0, known = 0;
  for (int w = 0; w < head; ++w) {
    byte = static_cast<std::uint8_t>(byte | (FBit[static_cast<std::size_t>(w)] << w));
    if (headKnown && FBitSure[static_cast<std::size_t>(w)] >= KnownSure) known = static_cast<std::uint8_t>(known | (1u << w));
  }
  // The waves after the last break end at the separator: counted back from it.
  for (int k = 0; k < tail && k < 8; ++k) {
    const int w = count - 1 - k, place = 7 - k;
    if (place < head) {
      // Read at this place from both ends: known only where both agree.
      if (((byte >> place) & 1) != FBit[static_cast<std::size_t>(w)]) known = static_cast<std::uint8_t>(known & ~(1u << place));
      continue;
    }
    byte = static_cast<std::uint8_t>(byte | (FBit[static_cast<std::size_t>(w)] << place));
    if (tailKnown && FBitSure[static_cast<std::size_t>(w)] >= KnownSure) known = static_cast<std::uint8_t>(known | (1u << place));
  }
  FBytes[i] = byte;
  FKnown[i] = FDamaged ? 0 : known;
  FOnes[i] = static_cast<std::int8_t>(FDamaged || FOpenSure < KnownSure || !tailKnown ? -1 : ones);
  std::fill_n(FSure.begin() + static_cast<std::ptrdiff_t>(i * WavesPerByte), WavesPerByte, std::uint8_t{0});
  ++FByteIndex;
  FCount = 0;
  FFirstBreak = FLastBreak = -1;
  FDamaged = false;
  FOpenSure = FSepSure;
}

void TByteFramer::Fill(TReadBlock& block) const {
  std::copy(FBytes.begin(), FBytes.begin() + BlockSize, block.Bytes.begin());
  block.SumRead = FBytes[BlockSize];
  block.WaveSure = FSure;
  block.KnownBits = FKnown;
  block.OnesByLength = FOnes;
}

}  // namespace bandlauf
