// SPDX-License-Identifier: MIT
// Blocks as a reader gives them, made from tape images with the encoder's own layout
// (sync runs and places), and the damage a worn tape or a dropout does to them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "decode/read_block.h"
#include "signal/encoder.h"
#include "tape/tape_image.h"
#include "tests/common/tape_fixtures.h"

namespace bandlauf {

// The check sum of a block's data bytes.
inline std::uint8_t DataSum(const std::array<std::uint8_t, BlockSize>& bytes) {
  return BlockSum(std::span(bytes).subspan(TBlockLayout::Data.Offset));
}

// Every block of image as read without a fault: its sync run and its place (seconds
// from the start) as the encoder lays them out with the given timing.
inline std::vector<TReadBlock> ReadBlocksOf(const TKCBinaryFile& image, TTimingId timing = DefaultTiming) {
  const TTapeTiming& t = TimingOf(timing);
  std::vector<std::int64_t> starts;
  TapeSampleCount(image, t, &starts);
  std::vector<TReadBlock> blocks;
  for (std::size_t k = 0; k * BlockSize < image.size(); ++k) {
    TReadBlock b;
    std::copy(image.begin() + static_cast<std::ptrdiff_t>(k * BlockSize),
              image.begin() + static_cast<std::ptrdiff_t>((k + 1) * BlockSize), b.Bytes.begin());
    b.SumComputed = DataSum(b.Bytes);
    b.Framed = true;
    b.Quality = 1;
    b.Start = static_cast<double>(starts[k]) / SampleRate;
    b.SyncWaves = SyncWavesBefore(t, image, k);
    b.SyncWave = static_cast<double>(t.OneSamples) / SampleRate;
    // Its sync run, its separator, then every byte (the sum too) as 8 bits and a separator.
    std::int64_t at = starts[k] + b.SyncWaves * t.OneSamples + t.SepSamples;
    b.DataStart = static_cast<double>(at) / SampleRate;
    b.SumRead = DataSum(b.Bytes);
    for (std::size_t i = 0; i <= BlockSize; ++i) {
      const std::uint8_t v = i < BlockSize ? b.Bytes[i] : b.SumRead;
      for (int bit = 0; bit < 8; ++bit) at += (v >> bit) & 1 ? t.OneSamples : t.ZeroSamples;
      at += t.SepSamples;
    }
    b.End = static_cast<double>(at) / SampleRate;
    b.Timing = timing == TTimingId::tiTurbo ? TReadTiming::rtTurbo : TReadTiming::rtZ9001;
    blocks.push_back(b);
  }
  return blocks;
}

// A block whose sum no longer fits: a data byte read wrong.
inline void Damage(TReadBlock& b) {
  b.Bytes[BlockSize / 2] ^= 0x5A;
  b.SumComputed = DataSum(b.Bytes);
}

// A copy with one bit of byte at read wrong and doubtful, every other wave sure: bad,
// and mendable by a vote against a copy damaged elsewhere.
inline TReadBlock Doubtful(TReadBlock b, int at) {
  b.WaveSure.fill(1 + WaveSureSteps);
  b.Bytes[static_cast<std::size_t>(at)] ^= 0x08;
  b.WaveSure[static_cast<std::size_t>(at * WavesPerByte + 3)] = 1 + 10;
  b.SumComputed = DataSum(b.Bytes);
  b.Framed = false;
  return b;
}

// A block that was read cleanly but differs: a right sum over other bytes.
inline void Alter(TReadBlock& b) {
  b.Bytes[BlockSize / 2] ^= 0x01;
  b.SumRead = b.SumComputed = DataSum(b.Bytes);
}

// The images of several files one after the other, as one tape holds them.
inline TKCBinaryFile Concat(std::initializer_list<TKCBinaryFile> images) {
  TKCBinaryFile all;
  for (const auto& i : images) all.insert(all.end(), i.begin(), i.end());
  return all;
}

// The blocks of image (a slice of whole blocks), for comparing with a found file.
inline std::vector<std::uint8_t> ImageBlocks(const TKCBinaryFile& image, std::size_t first, std::size_t count) {
  return {image.begin() + static_cast<std::ptrdiff_t>(first * BlockSize),
          image.begin() + static_cast<std::ptrdiff_t>((first + count) * BlockSize)};
}

}  // namespace bandlauf
