// SPDX-License-Identifier: MIT
// Waves into bytes: 8 bit waves (least significant first) and a separator make a byte;
// each wave's margin is kept with it as the evidence for the byte.
#pragma once

#include <array>
#include <cstdint>

#include "decode/read_block.h"
#include "decode/wave_classes.h"

namespace bandlauf {

// What a wave did to the framing.
struct TFrameStep {
  // The framing is in doubt: a ninth bit before the separator, a byte with fewer than 8
  // bits, a separator with no bits before it.
  bool Doubt = false;
  // The last byte of the block (its sum) is complete.
  bool BlockDone = false;
};

class TByteFramer {
public:
  // A new block: every byte zero and undecided.
  void Start();
  // Takes a wave classified as 0 bit, 1 bit or separator (an invalid wave is a Break).
  TFrameStep Take(const TWaveClass& wave);
  // The byte in progress lost its framing (a half wave slipped, a damaged or unknown
  // wave): its waves count as undecided, whatever bits it ends up with.
  void Break();
  // The signal broke off: a byte begun is kept with the bits read, undecided.
  void Cut();
  // Bytes complete (or cut), and bit waves of the byte in progress.
  int Bytes() const { return FByteIndex; }
  int Bits() const { return FBits; }
  // Puts the bytes, the sum and each wave's evidence into block.
  void Fill(TReadBlock& block) const;

private:
  void EndByte();

  std::array<std::uint8_t, BlockBytesRead> FBytes{};
  std::array<std::uint8_t, BlockBytesRead * WavesPerByte> FSure{};
  int FByteIndex = 0;
  int FBits = 0;
  std::uint8_t FByte = 0;
  bool FBroken = false;
};

}  // namespace bandlauf
