// SPDX-License-Identifier: MIT
// What the reader must never call good: a block cut off by the end of the recording or a
// dropout, silence and noise, and a wave slip in all-zero data whose sum still matches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "common/errors.h"

#include "tests/decode/decode_test_util.h"

using namespace bandlauf;
using namespace bandlauf::damage;

namespace {

const std::vector<std::uint8_t> Numbers = {0x00, 0x01, 0x02, 0xFF};

// The sample at which block i's first byte begins in the encoder's signal.
std::int64_t DataStartSample(const TKCBinaryFile& image, const TTapeTiming& t, std::size_t i) {
  std::vector<std::int64_t> starts;
  TapeSampleCount(image, t, &starts);
  const std::int32_t sync =
      i == 0 ? t.LeadInWaves : image[(i - 1) * BlockSize] == LastBlockNumber ? t.FileGapWaves : t.BlockGapWaves;
  return starts[i] + std::int64_t{sync} * t.OneSamples + t.SepSamples;
}

TEST(CutRecording, GivesThePartialBlockWithItsBytesNotGood) {
  const TKCBinaryFile image = TestImage(Numbers);
  const TTapeTiming& t = TimingOf(TTimingId::tiZ9001);
  const auto raw = EncodeAt(image, TTimingId::tiZ9001, 4);
  const TSignal whole = ToFloat(raw);
  // After 40 of the block's 130 bytes (block 2 holds 0xFF bytes: 8 one-bit waves each).
  const auto cutAt = static_cast<std::size_t>(DataStartSample(image, t, 2) + 40 * (8 * t.OneSamples + t.SepSamples));
  struct {
    const char* Name;
    TSignal Signal;
    std::size_t Blocks;
  } cases[] = {
      {"end of the recording", TSignal(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cutAt)), 3},
      {"dropout of half a second", [&] {
         TSignal x = whole;
         std::fill(x.begin() + static_cast<std::ptrdiff_t>(cutAt), x.begin() + static_cast<std::ptrdiff_t>(cutAt + SampleRate / 2), 0.0f);
         return Noise(std::move(x), 40, 11);
       }(), 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto blocks = ReadAll(c.Signal, SampleRate);
    ASSERT_EQ(blocks.size(), c.Blocks);
    EXPECT_TRUE(blocks[0].Good());
    EXPECT_TRUE(blocks[1].Good());
    const TReadBlock& cut = blocks[2];
    EXPECT_FALSE(cut.Framed);
    EXPECT_FALSE(cut.Good());
    EXPECT_EQ(cut.Number(), 0x02);
    const auto want = image.begin() + 2 * BlockSize;
    EXPECT_TRUE(std::equal(cut.Bytes.begin(), cut.Bytes.begin() + 40, want));  // read before the cut
    EXPECT_EQ(cut.Bytes[BlockSize - 1], 0);                                     // never read
    // Why and where, for every view of the reading: the signal broke off at the cut.
    EXPECT_EQ(cut.Fault(), TBlockFault::bfCut);
    EXPECT_NEAR(cut.FaultAt, static_cast<double>(cutAt) / SampleRate, 0.01);
    EXPECT_EQ(blocks[0].Fault(), TBlockFault::bfNone);
    // The level of a block is its signal's: the volume's magnitude.
    EXPECT_NEAR(blocks[1].Level, VolumeMagnitude(4) / 128.0, 0.02);
    if (c.Blocks == 4) {
      EXPECT_TRUE(blocks[3].Good());
      EXPECT_EQ(blocks[3].Number(), 0xFF);
    }
  }
}

TEST(NoSignal, SilenceAndNoiseAloneGiveNoGoodBlock) {
  for (double rate : {8000.0, 22050.0, 44100.0}) {
    SCOPED_TRACE(rate);
    const auto n = static_cast<std::size_t>(20 * rate);
    EXPECT_TRUE(ReadAll(TSignal(n, 0.0f), rate).empty());
    std::mt19937 rng(9);
    std::normal_distribution<float> d(0, 0.3f);
    TSignal noise(n);
    for (float& v : noise) v = d(rng);
    for (const TSignal& x : {noise, BandPass(noise, rate, 800, 1200)})
      for (const TReadBlock& b : ReadAll(x, rate)) EXPECT_FALSE(b.Good());
  }
}

// In all-zero data a lost or an extra 0-bit wave leaves every byte 0 and the sum right;
// only the framing tells.
TEST(WaveSlipInZeroData, IsNotGoodThoughItsSumMatches) {
  const TKCBinaryFile image = TestImage(Numbers);  // block 1 holds only zeros
  const TTapeTiming& t = TimingOf(TTimingId::tiZ9001);
  const auto raw = EncodeAt(image, TTimingId::tiZ9001, 4);
  const auto waves = WaveStarts(raw);
  const auto first = static_cast<std::size_t>(
      std::lower_bound(waves.begin(), waves.end(), static_cast<std::size_t>(DataStartSample(image, t, 1))) - waves.begin());
  // Wave index of bit `bit` of byte `byte` of block 1 (9 waves a byte).
  auto wave = [&](int byte, int bit) { return first + static_cast<std::size_t>(byte * 9 + bit); };
  auto samplesOf = [&](std::size_t w) {
    return std::vector<std::uint8_t>(raw.begin() + static_cast<std::ptrdiff_t>(waves[w]),
                                     raw.begin() + static_cast<std::ptrdiff_t>(waves[w + 1]));
  };
  struct {
    const char* Name;
    std::vector<std::size_t> Lost, Doubled;
  } cases[] = {
      {"one 0-bit wave lost", {wave(20, 3)}, {}},
      {"one 0-bit wave doubled", {}, {wave(20, 3)}},
      {"a wave slips into the next byte", {wave(20, 3)}, {wave(21, 5)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::uint8_t> s;
    for (std::size_t w = 0; w + 1 < waves.size(); ++w) {
      if (std::count(c.Lost.begin(), c.Lost.end(), w)) continue;
      const auto ws = samplesOf(w);
      s.insert(s.end(), ws.begin(), ws.end());
      if (std::count(c.Doubled.begin(), c.Doubled.end(), w)) s.insert(s.end(), ws.begin(), ws.end());
    }
    s.insert(s.end(), raw.begin() + static_cast<std::ptrdiff_t>(waves.back()), raw.end());
    const auto blocks = ReadAll(ToFloat(s), SampleRate);
    ASSERT_EQ(blocks.size(), Numbers.size());
    const TReadBlock& b = blocks[1];
    EXPECT_EQ(b.Number(), 0x01);
    EXPECT_EQ(b.SumRead, b.SumComputed);  // the weak sum does not notice
    EXPECT_FALSE(b.Framed);
    EXPECT_FALSE(b.Good());
    EXPECT_TRUE(blocks[2].Good());
  }
}

// Found in a float recording: one NaN sample left the band filter's state NaN, and
// nothing after it was read (infinity did the same, and a huge sample overflowed it).
TEST(SampleThatIsNoNumber, DamagesOnlyItsBlockAndTheRestIsRead) {
  const TKCBinaryFile image = TestImage(Numbers);
  const TTapeTiming& t = TimingOf(TTimingId::tiZ9001);
  const TSignal whole = ToFloat(EncodeAt(image, TTimingId::tiZ9001, 4));
  const auto inData = static_cast<std::size_t>(DataStartSample(image, t, 1) + 60 * (8 * t.ZeroSamples + t.SepSamples));
  const auto inSync = static_cast<std::size_t>(DataStartSample(image, t, 2) - 50 * t.OneSamples);
  const float inf = std::numeric_limits<float>::infinity();
  struct {
    const char* Name;
    float Value;
    std::size_t At;
    bool BlockGood;  // block 1, which holds the place or follows it
  } cases[] = {
      {"NaN in the data", std::numeric_limits<float>::quiet_NaN(), inData, false},
      {"infinity in the data", inf, inData, false},
      {"minus infinity in the data", -inf, inData, false},
      {"NaN in the sync run before the next block", std::numeric_limits<float>::quiet_NaN(), inSync, true},
      {"infinity in the sync run before the next block", inf, inSync, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSignal x = whole;
    x[c.At] = c.Value;
    const auto blocks = ReadAll(x, SampleRate);
    ASSERT_EQ(blocks.size(), Numbers.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(blocks[i].Number(), Numbers[i]);
      EXPECT_EQ(blocks[i].Good(), i != 1 || c.BlockGood) << i;
    }
  }
  // A sample far beyond full scale is clipped: no overflow in the filter.
  TSignal x = whole;
  x[inData] = 3e38f;
  const auto blocks = ReadAll(x, SampleRate);
  ASSERT_EQ(blocks.size(), Numbers.size());
  EXPECT_TRUE(blocks[2].Good());
  EXPECT_TRUE(blocks[3].Good());
}

TEST(ReaderRate, OutsideTheRangeIsRefusedWithAGermanMessage) {
  for (double rate : {0.0, -44100.0, 1000.0, 1e7, std::nan("")}) {
    try {
      TBlockReader reader(rate);
      ADD_FAILURE() << rate;
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("Abtastrate"), std::string::npos);
    }
  }
  EXPECT_NO_THROW(TBlockReader(8000));
  EXPECT_NO_THROW(TBlockReader(192000));
}

}  // namespace

// Found by fuzzing: a recording that begins on a sync wave's first sample gave its first
// block a start a rounding error before the recording's (-2.7e-12 s in the JSON report).
TEST(BlockStartBeforeTheRecording, IsNeverNegative) {
  const TKCBinaryFile image = TestImage(Numbers);
  for (TTimingId timing : {TTimingId::tiZ9001, TTimingId::tiTurbo}) {
    const TTapeTiming& t = TimingOf(timing);
    SCOPED_TRACE(t.Name);
    const TSignal whole = ToFloat(EncodeAt(image, timing, 4));
    // The lead-in's last 200 waves only.
    const auto from = static_cast<std::ptrdiff_t>(std::int64_t{t.LeadInWaves - 200} * t.OneSamples);
    const auto blocks = ReadAll(TSignal(whole.begin() + from, whole.end()), SampleRate);
    ASSERT_EQ(blocks.size(), Numbers.size());
    EXPECT_TRUE(blocks[0].Good());
    for (const TReadBlock& b : blocks) EXPECT_GE(b.Start, 0.0);
  }
}
