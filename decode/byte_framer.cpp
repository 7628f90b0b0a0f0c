// SPDX-License-Identifier: MIT
// The byte framer.
#include "decode/byte_framer.h"

#include <algorithm>
#include <cmath>

namespace bandlauf {

namespace {

// The result is at least 1, even for a margin of 0, because 0 in FSure marks a wave as undecided.
std::uint8_t SureOf(float margin) {
  return static_cast<std::uint8_t>(1 + std::lround(std::clamp(margin, 0.0f, 1.0f) * WaveSureSteps));
}

}  // namespace

void TByteFramer::Start() {
  FBytes.fill(0);
  FSure.fill(0);
  FByteIndex = 0;
  FBits = 0;
  FByte = 0;
  FBroken = false;
}

void TByteFramer::Break() { FBroken = true; }

TFrameStep TByteFramer::Take(const TWaveClass& wave) {
  TFrameStep step;
  // Once the block is full, further waves are ignored; first would point past the end of FSure.
  if (FByteIndex >= BlockBytesRead) return step;
  const std::size_t first = static_cast<std::size_t>(FByteIndex) * WavesPerByte;
  if (wave.Kind != TWaveKind::wkSep) {
    if (FBits < 8) {
      // The first wave lands in bit 0: waves 1, 0, 1 give 5.
      if (wave.Kind == TWaveKind::wkOne) FByte = static_cast<std::uint8_t>(FByte | (1u << FBits));
      FSure[first + static_cast<std::size_t>(FBits)] = SureOf(wave.Margin);
    } else {
      step.Doubt = true;  // more than 8 bit waves before the separator
      FBroken = true;
    }
    // Counts on past 8, so that the separator still finds a wrong count and ends the byte as
    // broken.
    ++FBits;
    return step;
  }
  if (FBits == 0) {
    // A separator with no bits before it adds no byte; the byte after it is in doubt.
    step.Doubt = true;
    // Stays set until the next EndByte, which wipes the evidence of the byte that follows.
    FBroken = true;
    return step;
  }
  if (FBits != 8) {
    step.Doubt = true;
    FBroken = true;
  }
  FSure[first + SeparatorWave] = SureOf(wave.Margin);
  EndByte();
  step.BlockDone = FByteIndex == BlockBytesRead;
  return step;
}

// With no bits begun nothing is added, so Bytes() stays 0 for an empty block.
void TByteFramer::Cut() {
  if (FBits > 0 && FByteIndex < BlockBytesRead) {
    FBroken = true;
    EndByte();
  }
}

void TByteFramer::EndByte() {
  FBytes[static_cast<std::size_t>(FByteIndex)] = FByte;
  // One break wipes the whole byte's evidence, including waves read before it.
  if (FBroken) {
    const auto first = FSure.begin() + static_cast<std::ptrdiff_t>(FByteIndex) * WavesPerByte;
    std::fill(first, first + WavesPerByte, std::uint8_t{0});
  }
  ++FByteIndex;
  FBits = 0;
  FByte = 0;
  FBroken = false;
}

void TByteFramer::Fill(TReadBlock& block) const {
  std::copy(FBytes.begin(), FBytes.begin() + BlockSize, block.Bytes.begin());
  block.SumRead = FBytes[BlockSize];
  block.WaveSure = FSure;
}

}  // namespace bandlauf
