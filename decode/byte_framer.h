// SPDX-License-Identifier: MIT
// Waves into bytes: 8 bit waves (least significant first) and a separator make a byte;
// each wave's margin is kept with it as the evidence for the byte. A byte that lost its
// framing keeps what is still known of it (the bits read at their places, the number of
// 1 bits its length gives), and a lost or an extra separator is told by the time
// between separators, so that the bytes after it keep their places.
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

// The lengths of a byte's waves relative to the sync wave (a 1-bit wave is 1): with them
// the framer weighs the time between two separators. Zero: no lengths are known, and
// the framing goes by the count of waves alone.
struct TByteLengths {
  double Zero = 0;  // a 0-bit wave
  double Sep = 0;   // the separator
};

class TByteFramer {
public:
  // A new block: every byte zero and undecided. begin: the sample position where its
  // first byte begins (the end of the separator before it); lengths: its timing's waves.
  void Start(double begin = 0, const TByteLengths& lengths = {});
  // Takes a wave classified as 0 bit, 1 bit or separator (an invalid wave is a Break).
  // end: the sample position where it ends; sync: the sync wave's length in samples
  // there (0: not known).
  TFrameStep Take(const TWaveClass& wave, double end = 0, double sync = 0);
  // The byte in progress lost its framing (a half wave slipped, a damaged or unknown
  // wave): its waves count as undecided, whatever bits it ends up with. damaged: a
  // sample in it was no number, and nothing of the byte counts as known.
  void Break(bool damaged = false);
  // The signal broke off: a byte begun is kept with the bits read, undecided.
  void Cut();
  // Bytes complete (or cut), and bit waves of the byte in progress.
  int Bytes() const { return FByteIndex; }
  int Bits() const { return FCount; }
  // Puts the bytes, the sum and each wave's evidence into block.
  void Fill(TReadBlock& block) const;

private:
  // Ends the byte in progress with the waves [from, from + 8) read as its bits (fewer
  // where fewer were read); ones: the 1 bits its length gives, -1 where not known.
  void EndByte(int from, int ones);
  // Ends a byte that lost its framing: its bits from the waves before the first break
  // and (counted back from its end) those after the last one.
  void EndLostByte(int ones);
  // The 1 bits a stretch of length sync waves holds as one byte, -1 where it fits no
  // count of them well.
  int OnesOfLength(double length) const;

  // The waves of the byte in progress, as bits with their evidence.
  static constexpr int HeldWaves = 32;
  std::array<std::uint8_t, HeldWaves> FBit{};
  std::array<std::uint8_t, HeldWaves> FBitSure{};

  std::array<std::uint8_t, BlockBytesRead> FBytes{};
  std::array<std::uint8_t, BlockBytesRead * WavesPerByte> FSure{};
  std::array<std::uint8_t, BlockBytesRead> FKnown{};
  std::array<std::int8_t, BlockBytesRead> FOnes{};
  TByteLengths FLengths;
  double FByteBegin = 0;  // sample position where the byte in progress begins
  int FByteIndex = 0;
  int FCount = 0;        // bit waves of the byte in progress
  int FFirstBreak = -1;  // bit waves before its first break (-1: none)
  int FLastBreak = -1;   // bit waves before its last break
  std::uint8_t FSepSure = 0;   // the separator that ends the byte being ended
  std::uint8_t FOpenSure = 0;  // the one that began the byte in progress
  bool FDamaged = false;  // the byte in progress holds a sample that was no number
  // The byte before, when it was too short for one (fewer than 8 bits): its waves, kept
  // until the next separator tells whether its separator was one.
  bool FPrevShort = false;
  int FPrevCount = 0;
  int FPrevFirstBreak = -1;
  std::uint8_t FPrevOpenSure = 0;
  bool FPrevDamaged = false;
  double FPrevBegin = 0;
  std::array<std::uint8_t, 8> FPrevBit{};
  std::array<std::uint8_t, 8> FPrevSure{};
};

}  // namespace bandlauf
