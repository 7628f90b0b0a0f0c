// SPDX-License-Identifier: MIT
// The finest view of a block: each wave placed where the signal has it and taken for
// what the bits of its byte say, the bytes under them, the doubtful ones marked.
#include <gtest/gtest.h>

#include <cmath>

#include "report/block_waves.h"
#include "common/format.h"
#include "tape/timings.h"
#include "tests/decode/decode_test_util.h"

namespace bandlauf {
namespace {

using namespace damage;

struct TPlaceCase {
  const char* Name;
  TTimingId Timing;
  double Speed;  // the deck ran this much fast
};

class BlockWavesPlace : public ::testing::TestWithParam<TPlaceCase> {};

// The true waves of the encoder's signal: every byte of the second block starts at a
// wave start of its own, 9 waves after the one before, the first right after the
// separator that follows the sync run.
TEST_P(BlockWavesPlace, EveryByteAndWaveLiesWhereTheSignalHasIt) {
  const TPlaceCase c = GetParam();
  const TKCBinaryFile image = TestImage({0x00, 0x01, 0x02, 0x03});
  const std::vector<std::uint8_t> raw = EncodeAt(image, c.Timing, 3);
  const std::vector<std::size_t> starts = WaveStarts(raw);
  const TTapeTiming& t = TimingOf(c.Timing);
  // The separator opening each block: a wave of separator length after a run of sync
  // waves (in the data no more than 8 waves of one length follow each other).
  const auto length = [&](std::size_t w) { return static_cast<int>(starts[w + 1] - starts[w]); };
  std::vector<std::size_t> openers;
  for (std::size_t w = 20; w + 1 < starts.size(); ++w) {
    bool run = std::abs(length(w) - t.SepSamples) <= 2;
    for (std::size_t k = w - 20; k < w && run; ++k) run = std::abs(length(k) - t.OneSamples) <= 2;
    if (run) openers.push_back(w);
  }
  ASSERT_EQ(openers.size(), 4U);
  const double rate = 44100;
  const std::vector<float> x = Resample(ToFloat(raw), SampleRate, rate, c.Speed);
  const std::vector<TReadBlock> blocks = ReadAll(x, rate);
  ASSERT_EQ(blocks.size(), 4U);
  const TReadBlock& b = blocks[1];
  ASSERT_TRUE(b.Good());
  const TBlockWaves v = BlockWaves(b, b.Start, b.End + 1);
  ASSERT_EQ(v.Bytes.size(), static_cast<std::size_t>(BlockBytesRead));
  const auto truth = [&](std::size_t wave) { return static_cast<double>(starts[wave]) / SampleRate / c.Speed; };
  const double tolerance = t.ZeroSamples / 2.0 / SampleRate;
  for (int i = 0; i < BlockBytesRead; ++i) {
    const TByteMark& m = v.Bytes[static_cast<std::size_t>(i)];
    EXPECT_EQ(m.Index, i);
    EXPECT_EQ(m.Text, Hex2(image[BlockSize + static_cast<std::size_t>(std::min(i, BlockSize - 1))]) ) << i;
    EXPECT_NEAR(m.Start, truth(openers[1] + 1 + static_cast<std::size_t>(i) * WavesPerByte), tolerance) << "byte " << i;
    EXPECT_FALSE(m.Doubtful) << i;
  }
  // After the sync waves and the opening separator, the waves of every byte: its bits
  // least significant first, then a separator.
  std::size_t w = 0;
  while (w < v.Waves.size() && v.Waves[w].Taken == TWaveTaken::wtSync) ++w;
  ASSERT_GT(w, 10U);
  ASSERT_EQ(v.Waves.size() - w, 1 + static_cast<std::size_t>(BlockBytesRead) * WavesPerByte);
  EXPECT_EQ(v.Waves[w].Taken, TWaveTaken::wtSeparator);
  EXPECT_NEAR(v.Waves[w].Start, truth(openers[1]), tolerance);
  for (int i = 0; i < BlockBytesRead; ++i)
    for (int bit = 0; bit < WavesPerByte; ++bit) {
      const TWaveMark& m = v.Waves[w + 1 + static_cast<std::size_t>(i * WavesPerByte + bit)];
      const TWaveTaken want = bit == SeparatorWave ? TWaveTaken::wtSeparator
                              : (b.ByteRead(i) >> bit & 1) ? TWaveTaken::wtOne : TWaveTaken::wtZero;
      ASSERT_EQ(m.Taken, want) << "byte " << i << " wave " << bit;
    }
}

INSTANTIATE_TEST_SUITE_P(, BlockWavesPlace,
                         ::testing::Values(TPlaceCase{"Z9001", TTimingId::tiZ9001, 1.0},
                                           TPlaceCase{"Z9001_fast", TTimingId::tiZ9001, 1.04},
                                           TPlaceCase{"Turbo", TTimingId::tiTurbo, 1.0},
                                           TPlaceCase{"Turbo_slow", TTimingId::tiTurbo, 0.95}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Only what lies in the view is given; a byte lost in a dropout is "??" and doubtful,
// with its waves unread, while the bytes far from it are clear.
TEST(BlockWaves, ALostByteIsMarkedAndTheViewIsCut) {
  const TKCBinaryFile image = TestImage({0x00, 0x01, 0x02});
  const double rate = 44100;
  std::vector<float> x = Resample(ToFloat(EncodeAt(image, TTimingId::tiZ9001, 3)), SampleRate, rate);
  const std::vector<TReadBlock> clean = ReadAll(x, rate);
  ASSERT_EQ(clean.size(), 3U);
  const TBlockWaves cleanView = BlockWaves(clean[0], clean[0].Start, clean[0].End + 1);
  const TByteMark target = cleanView.Bytes[40];
  x = Click(x, rate, (target.Start + target.End) / 2, 4, -0.9);
  x = Dropout(x, rate, (target.Start + target.End) / 2, 6, 40, 0.3);
  const std::vector<TReadBlock> damaged = ReadAll(x, rate);
  ASSERT_FALSE(damaged.empty());
  const TReadBlock& b = damaged[0];
  ASSERT_FALSE(b.Framed);
  const TBlockWaves v = BlockWaves(b, b.Start, b.End + 1);
  bool doubtfulNear = false;
  for (const TByteMark& m : v.Bytes) {
    if (std::abs(m.Index - 40) <= 1 && m.Doubtful) doubtfulNear = true;
    if (m.Index < 30) {
      EXPECT_FALSE(m.Doubtful) << m.Index;
    }
  }
  EXPECT_TRUE(doubtfulNear);
  // A view of 20 ms in the middle of the block: its waves and bytes only.
  const double from = target.Start, to = target.Start + 0.02;
  const TBlockWaves part = BlockWaves(clean[0], from, to);
  ASSERT_FALSE(part.Waves.empty());
  for (const TWaveMark& m : part.Waves) EXPECT_TRUE(m.End > from && m.Start < to);
  ASSERT_FALSE(part.Bytes.empty());
  EXPECT_EQ(part.Bytes.front().Index, 40);
  EXPECT_LT(part.Bytes.size(), 5U);
}

}  // namespace
}  // namespace bandlauf
