// SPDX-License-Identifier: MIT
// Reading a recording: the blocks found in its samples, each with the evidence for it
// and its place, so that nothing read is dropped and every doubt can be reported.
#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/wave_overview.h"
#include "tape/tape_image.h"

namespace bandlauf {

// The wave lengths a recording was made with: "Z9001" (also fastsync and slowsync, which
// share their wave lengths) or "Z9001-Turbo (2x)".
enum class TReadTiming { rtZ9001, rtTurbo };

// The text of a timing in reports ("Z9001", "Z9001-Turbo (2x)").
const char* ReadTimingName(TReadTiming timing);

// Why a block read is not good: the first thing that went wrong while it was read.
enum class TBlockFault {
  bfNone,  // the block is good
  bfSum,   // every wave was clear, but the check sum does not match the bytes
  bfWave,  // a wave could not be told clearly (a lost or added crossing, a doubtful length,
           // a byte without its 8 bits, a damaged sample)
  bfCut    // the signal broke off inside the block (a gap, the next sync run, the end of
           // the recording)
};

// The bytes of a block as the signal carries them: the number, 128 data bytes, the sum.
inline constexpr int BlockBytesRead = BlockSize + 1;
// The waves of a byte: 8 bits, least significant first, then the separator.
inline constexpr int WavesPerByte = 9;
inline constexpr int SeparatorWave = 8;
// How clearly a wave was its kind, as kept per wave: 0 for no decision (not read, or its
// byte lost its framing), else 1 + the margin in steps of 1/254.
inline constexpr int WaveSureSteps = 254;

// One block as read from one channel of one recording.
struct TReadBlock {
  // Block number and 128 data bytes as read; bytes that could not be read are zero.
  std::array<std::uint8_t, BlockSize> Bytes{};
  std::uint8_t SumRead = 0;      // the check sum byte as read
  std::uint8_t SumComputed = 0;  // the 8-bit sum of the 128 data bytes as read
  // Every byte had its 8 bit waves and its separator, and every wave was clearly one
  // kind; false also for a block the recording cut off.
  bool Framed = false;
  // Seconds from the start of the recording at which the block's sync waves begin, and
  // at which its first byte begins.
  double Start = 0;
  double DataStart = 0;
  // Seconds from the start of the recording at which its last wave read ends.
  double End = 0;
  // Sync waves heard right before the block: a long run goes before a file.
  std::int64_t SyncWaves = 0;
  // Seconds one sync wave lasted right before the block: times between blocks measured
  // in it do not depend on the speed of the deck.
  double SyncWave = 0;
  TReadTiming Timing = TReadTiming::rtZ9001;
  // 0 for the left (or only) channel, 1 for the right.
  int Channel = 0;
  // How sure the reading was, 0 to 1: the smallest margin of any wave of the block to
  // the decision boundary it passed, relative to the boundary's distance.
  float Quality = 0;
  // The level of the recording over the block: the mean over its slices of time of half
  // the distance between the lowest and the highest sample (full scale 1).
  float Level = 0;
  // For a block that is not framed: what went wrong first, and where (seconds from the
  // start of the recording).
  TBlockFault FirstFault = TBlockFault::bfNone;
  double FaultAt = 0;
  // Each wave of each byte (byte * WavesPerByte + wave; byte BlockSize is the sum), how
  // clearly it was its kind: the evidence a repair and a vote across copies weigh.
  std::array<std::uint8_t, BlockBytesRead * WavesPerByte> WaveSure{};
  // For each byte that lost its framing (its waves all undecided): the bits still read
  // clearly at their places (a mask; Bytes holds their values), and how many 1 bits the
  // time between its separators gives (-1 where it tells nothing). The evidence a byte
  // lost to a click, a dropout or a slip is mended from.
  std::array<std::uint8_t, BlockBytesRead> KnownBits{};
  std::array<std::int8_t, BlockBytesRead> OnesByLength = [] {
    std::array<std::int8_t, BlockBytesRead> none{};
    none.fill(-1);
    return none;
  }();
  // Not framed, but its sum made exactly one of the least certain readings of its bits
  // right, or the one value of a lost byte (two at most) that fits what is known of it:
  // the bytes are that reading; or its number byte lost its framing, and the number its
  // place gave (NumberFromPlace) made it so.
  bool Repaired = false;
  // Good, but another reading path read a good copy of it with other bytes (a wrong
  // repair, or bit errors that cancel in the sum, on one of them): it is in dispute.
  bool PathsDiffer = false;
  // Its number was read as NumberRead, which does not fit where it lies; its place
  // between the blocks before and after it (read good, in order and in time) gave it the
  // number it carries now. The sum does not cover the number: the place is its evidence.
  bool NumberFromPlace = false;
  std::uint8_t NumberRead = 0;

  std::uint8_t Number() const { return Bytes[0]; }
  bool Good() const { return (Framed || Repaired) && SumRead == SumComputed; }
  // Byte i as the signal carries it (BlockSize: the sum).
  std::uint8_t ByteRead(int i) const { return i < BlockSize ? Bytes[static_cast<std::size_t>(i)] : SumRead; }
  // How clearly wave w of byte i was its kind, 0 to 1; -1 where nothing was decided.
  float WaveMargin(int i, int w) const {
    const int sure = WaveSure[static_cast<std::size_t>(i * WavesPerByte + w)];
    return sure == 0 ? -1.0f : static_cast<float>(sure - 1) / WaveSureSteps;
  }
  // How sure byte i is: the smallest margin of its waves; -1 where it lost its framing.
  float ByteMargin(int i) const {
    float m = 1;
    for (int w = 0; w < WavesPerByte; ++w) m = std::min(m, WaveMargin(i, w));
    return m;
  }
  // Why the block is not good (bfNone when it is).
  TBlockFault Fault() const {
    if (Good()) return TBlockFault::bfNone;
    return !Framed && FirstFault != TBlockFault::bfNone ? FirstFault : TBlockFault::bfSum;
  }
  bool operator==(const TReadBlock&) const = default;
};


// Streaming reader of one channel: samples in, blocks out. Memory does not grow with
// the length of the recording. Finds the signal by itself: either polarity, any level,
// DC offset and drift, speed from 16 % slow to 24 % fast, wow and flutter, hum and noise.
class TBlockReader {
public:
  // sampleRate: samples per second of the recording (8000 to 192000 are read; 4000 to
  // 768000 are accepted). Raises Exception with a German message for any other rate.
  TBlockReader(double sampleRate, int channel = 0);
  ~TBlockReader();
  TBlockReader(const TBlockReader&) = delete;
  TBlockReader& operator=(const TBlockReader&) = delete;

  // Samples in the range -1 to 1 (beyond it they are clipped). A sample that is NaN or
  // infinite (a broken file or driver) is damage at its place: the block it falls into is
  // not good, and everything after it is read as usual.
  void Push(const float* samples, std::size_t count);
  // The end of the recording: a block it cut off is completed with what was read.
  void Finish();
  // The blocks completed since the last call, in the order of the recording.
  std::vector<TReadBlock> TakeBlocks();
  // After Finish: the recording ended inside a block or inside the sync run before
  // one: the tape went on beyond it.
  bool CutAtEnd() const;
  // The samples taken so far, and what they look like (lowest and highest sample of each
  // slice of time).
  std::int64_t Samples() const;
  const TWaveOverview& Overview() const;

private:
  struct TState;
  std::unique_ptr<TState> FState;
};

}  // namespace bandlauf
