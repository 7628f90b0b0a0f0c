// SPDX-License-Identifier: MIT
// Test signals for the reader: a small tape made by the encoder, and the reader run over
// a signal in uneven slices.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "decode/read_block.h"
#include "signal/encoder.h"
#include "signal/output_run.h"
#include "tests/decode/damage.h"
#include "tests/signal/signal_test_util.h"

namespace bandlauf {

// A tape of blocks with the given numbers: random data, except that a block numbered 1
// holds only zeros and one numbered 2 only 0xFF (the runs of one wave kind).
inline TKCBinaryFile TestImage(const std::vector<std::uint8_t>& numbers, unsigned seed = 7) {
  std::mt19937 rng(seed);
  TKCBinaryFile image;
  for (std::uint8_t n : numbers) {
    image.push_back(n);
    for (int i = 0; i < BlockDataSize; ++i)
      image.push_back(n == 1 ? 0 : n == 2 ? 0xFF : static_cast<std::uint8_t>(rng()));
  }
  return image;
}

// The encoder's samples for image at a volume position.
inline std::vector<std::uint8_t> EncodeAt(const TKCBinaryFile& image, TTimingId timing, int volume) {
  TEncoder encoder;
  encoder.ApplyVolume(volume);
  return Encode(encoder, image, timing);
}

// Runs a reader over the whole signal in slices of changing size and returns its blocks.
inline std::vector<TReadBlock> ReadAll(const std::vector<float>& x, double rate) {
  TBlockReader reader(rate);
  std::vector<TReadBlock> blocks;
  std::size_t pos = 0, slice = 1;
  while (pos < x.size()) {
    const std::size_t n = std::min(slice, x.size() - pos);
    reader.Push(x.data() + pos, n);
    pos += n;
    slice = slice * 7 % 40009 + 1;
    for (TReadBlock& b : reader.TakeBlocks()) blocks.push_back(b);
  }
  reader.Finish();
  for (TReadBlock& b : reader.TakeBlocks()) blocks.push_back(b);
  return blocks;
}

// The check sum of block number `block` of image.
inline std::uint8_t DataSum(const TKCBinaryFile& image, std::size_t block) {
  return BlockSum(std::span(image).subspan(block * BlockSize + TBlockLayout::Data.Offset));
}

}  // namespace bandlauf
