// SPDX-License-Identifier: MIT
// The sample stream of the encoder: wave shapes, levels, the volume rule, sample counts
// and the run's buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "signal/encoder.h"
#include "signal/output_run.h"
#include "signal_test_util.h"
#include "common/errors.h"

using namespace bandlauf;

namespace {

using Samples = std::vector<std::uint8_t>;

// n copies of v.
Samples Rep(int n, std::uint8_t v) { return Samples(static_cast<std::size_t>(n), v); }

Samples Cat(std::initializer_list<Samples> parts) {
  Samples out;
  for (const Samples& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// An image of blocks with the given numbers, every data byte zero.
TKCBinaryFile ImageWithNumbers(std::initializer_list<std::uint8_t> numbers) {
  TKCBinaryFile image;
  for (std::uint8_t n : numbers) {
    image.push_back(n);
    image.resize(image.size() + BlockDataSize, 0);
  }
  return image;
}

class EncoderTest : public ::testing::Test {
protected:
  void SetUp() override { ResetLevel(E); }
  TEncoder E;
};

// Level 32 with "Z9001" and "Z9001-Turbo (2x)".
TEST_F(EncoderTest, WavesAtLevel32) {
  const Samples negEdge = {0x80, 0x70, 0x68, 0x64};
  const Samples posEdge = {0x80, 0x90, 0x98, 0x9C};
  struct Case {
    const char* what;
    TTimingId timing;
    int n;
    Samples expected;
  } cases[] = {
      {"1 bit", TTimingId::tiZ9001, 21, Cat({negEdge, Rep(6, 0x60), posEdge, Rep(7, 0xA0)})},
      {"0 bit", TTimingId::tiZ9001, 11, Cat({negEdge, Rep(1, 0x60), posEdge, Rep(2, 0xA0)})},
      {"separator", TTimingId::tiZ9001, 39, Cat({negEdge, Rep(15, 0x60), posEdge, Rep(16, 0xA0)})},
      {"turbo 0 bit, two short halves", TTimingId::tiTurbo, 6, Cat({Rep(3, 0x60), Rep(3, 0xA0)})},
      {"turbo separator", TTimingId::tiTurbo, 20, Cat({negEdge, Rep(6, 0x60), posEdge, Rep(6, 0xA0)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Capture(E, [&](TEncoder& e) { e.EmitWave(c.n); }, c.timing), c.expected);
    EXPECT_EQ(E.Amplitude, 32) << "a full wave leaves the polarity as it found it";
  }
}

// Every volume position: a 21-sample wave gives the edge levels (truncated toward
// zero) and plateaus of its level, negative half first.
TEST_F(EncoderTest, EdgesAndPlateausOfEveryVolumePosition) {
  struct Row {
    int position;
    int e1, e2, e3;
    std::uint8_t negPlateau, posPlateau;
  } rows[] = {
      {0, 0, 0, 0, 0x80, 0x80},    {1, 1, 1, 1, 0x7E, 0x82},     {2, 4, 6, 7, 0x78, 0x88},
      {3, 9, 13, 15, 0x6E, 0x92},  {4, 16, 24, 28, 0x60, 0xA0},  {5, 25, 37, 43, 0x4E, 0xB2},
      {6, 36, 54, 63, 0x38, 0xC8}, {7, 49, 73, 85, 0x1E, 0xE2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.position);
    E.Amplitude = 32;
    E.ApplyVolume(r.position);
    auto at = [](int level) { return static_cast<std::uint8_t>(0x80 + level); };
    const Samples expected = Cat({{0x80, at(-r.e1), at(-r.e2), at(-r.e3)}, Rep(6, r.negPlateau),
                                  {0x80, at(r.e1), at(r.e2), at(r.e3)}, Rep(7, r.posPlateau)});
    EXPECT_EQ(Capture(E, [](TEncoder& e) { e.EmitWave(21); }), expected);
  }
}

TEST_F(EncoderTest, VolumeRuleKeepsTheSignAndPositionZeroForgetsIt) {
  E.ApplyVolume(4);
  Capture(E, [](TEncoder& e) { e.EmitHalfWave(10); });  // now on the negative side
  ASSERT_EQ(E.Amplitude, -32);
  E.ApplyVolume(6);
  EXPECT_EQ(E.Amplitude, -72);
  E.ApplyVolume(0);
  EXPECT_EQ(E.Amplitude, 0);
  E.ApplyVolume(3);
  EXPECT_EQ(E.Amplitude, 18) << "after position 0 the level comes back positive";
  // A whole tape at position 0 is the zero line only.
  E.ApplyVolume(0);
  const Samples s = Encode(E, ImageWithNumbers({0xFF}), TTimingId::tiZ9001);
  EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](std::uint8_t v) { return v == 0x80; }));
}

TEST_F(EncoderTest, ByteIsLowBitFirstThenSeparator) {
  auto wave = [&](int n) { return Capture(E, [n](TEncoder& e) { e.EmitWave(n); }); };
  Samples expected = wave(21);
  for (int i = 0; i < 7; ++i) expected = Cat({expected, wave(11)});
  expected = Cat({expected, wave(39)});
  EXPECT_EQ(Capture(E, [](TEncoder& e) { e.EmitByte(0x01); }), expected);
}

// Sample counts of a three-block image numbered 00, FF, 01 (data zero, so 9 one bits in
// all): lead-in, block gap before the second block, file gap before the third, three
// blocks of 16549 (turbo 8860) samples plus 10 (turbo 5) per one bit, closing wave.
TEST_F(EncoderTest, SampleCountsOfEveryTiming) {
  const TKCBinaryFile image = ImageWithNumbers({0x00, 0xFF, 0x01});
  struct Case {
    TTimingId timing;
    std::int64_t samples;
  } cases[] = {
      {TTimingId::tiZ9001, 126000 + 3360 + 111216 + 3 * 16549 + 90 + 11},
      {TTimingId::tiTurbo, 66000 + 1760 + 58256 + 3 * 8860 + 45 + 6},
      {TTimingId::tiFastSync, 43008 + 3360 + 8736 + 3 * 16549 + 90 + 11},
      {TTimingId::tiSlowSync, 126000 + 19488 + 111216 + 3 * 16549 + 90 + 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(TimingOf(c.timing).Name);
    EXPECT_EQ(static_cast<std::int64_t>(Encode(E, image, c.timing).size()), c.samples);
    EXPECT_EQ(TapeSampleCount(image, TimingOf(c.timing)), c.samples);
  }
  // Where each block's sync waves begin ("Z9001"): after the lead-in block 0 (16549 + 0
  // one bits), block 1 (FF: 8 one bits) gets the block gap, block 2 the file gap.
  std::vector<std::int64_t> starts;
  TapeSampleCount(image, TimingOf(TTimingId::tiZ9001), &starts);
  EXPECT_EQ(starts, (std::vector<std::int64_t>{0, 126000 + 16549, 126000 + 16549 + 3360 + 16549 + 80}));
  EXPECT_EQ(Encode(E, ImageWithNumbers({0x00}), TTimingId::tiZ9001).size(), 142560u);
  EXPECT_EQ(Encode(E, {}, TTimingId::tiZ9001), Capture(E, [](TEncoder& e) { e.EmitWave(11); })) << "an empty image gives the closing wave only";
}

TEST_F(EncoderTest, RunHandsOverFullBuffersAndOnePartialOne) {
  CollectSink sink;
  ASSERT_TRUE(RunOutput(E, ImageWithNumbers({0x00}), TTimingId::tiZ9001, sink));
  EXPECT_EQ(sink.flushes, (std::vector<std::int32_t>{22050, 22050, 22050, 22050, 22050, 22050, 10260}));

  // Eleven blocks with 98 data bytes 0x01 each (one 101 of them): 1115 one bits in
  // all, which makes 352800 samples, 16 buffers exactly and no empty flush after them.
  TKCBinaryFile image = ImageWithNumbers({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  for (int b = 0; b < 11; ++b)
    for (int i = 0; i < (b == 0 ? 101 : 98); ++i) image[static_cast<std::size_t>(b * BlockSize + 1 + i)] = 0x01;
  CollectSink exact;
  RunOutput(E, image, TTimingId::tiZ9001, exact);
  EXPECT_EQ(exact.flushes, std::vector<std::int32_t>(16, 22050));
}

// A volume change during a run (the live sink pumps window events in its flush)
// acts on the samples that follow; the samples before keep the old level.
TEST_F(EncoderTest, VolumeChangeInAFlushActsOnTheFollowingSamples) {
  struct LoudAfterFirstBuffer : CollectSink {
    TEncoder* encoder = nullptr;
    bool TakeSamples(const std::uint8_t* buf, std::int32_t count) override {
      if (flushes.empty()) encoder->ApplyVolume(7);
      return CollectSink::TakeSamples(buf, count);
    }
  } sink;
  sink.encoder = &E;
  RunOutput(E, ImageWithNumbers({0xFF}), TTimingId::tiZ9001, sink);
  const std::set<std::uint8_t> first(sink.samples.begin(), sink.samples.begin() + 22050);
  const std::set<std::uint8_t> later(sink.samples.begin() + 22050 + 21, sink.samples.begin() + 44100);
  EXPECT_EQ(first, (std::set<std::uint8_t>{0x80, 0x70, 0x68, 0x64, 0x60, 0x90, 0x98, 0x9C, 0xA0}));
  EXPECT_EQ(later, (std::set<std::uint8_t>{0x80, 0x80 - 49, 0x80 - 73, 0x80 - 85, 0x1E, 0x80 + 49, 0x80 + 73,
                                          0x80 + 85, 0xE2}));
  EXPECT_EQ(E.Amplitude, 98);
}

TEST_F(EncoderTest, SinkCanEndTheRunAndTheRunStateIsReleased) {
  struct StopAtOnce : TSampleSink {
    bool TakeSamples(const std::uint8_t*, std::int32_t) override { return false; }
  } stop;
  EXPECT_FALSE(RunOutput(E, ImageWithNumbers({0x00}), TTimingId::tiZ9001, stop));
  EXPECT_FALSE(E.Running());

  // A sink that starts a second run while the first waits in it is refused.
  struct Reentrant : CollectSink {
    TEncoder* encoder = nullptr;
    bool refused = false;
    bool TakeSamples(const std::uint8_t* buf, std::int32_t count) override {
      CollectSink inner;
      try {
        RunOutput(*encoder, {}, TTimingId::tiZ9001, inner);
      } catch (const Exception&) {
        refused = true;
      }
      return CollectSink::TakeSamples(buf, count);
    }
  } outer;
  outer.encoder = &E;
  ASSERT_TRUE(RunOutput(E, ImageWithNumbers({0x00}), TTimingId::tiZ9001, outer));
  EXPECT_TRUE(outer.refused);
  EXPECT_EQ(outer.samples.size(), 142560u);

  CollectSink sink;
  EXPECT_THROW(RunOutput(E, {}, static_cast<TTimingId>(4), sink), Exception);
}

}  // namespace
