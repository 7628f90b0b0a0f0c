// SPDX-License-Identifier: MIT
// Encodes random images with every timing at several levels and reads the samples back
// with a small tape decoder: the blocks, their checksums and the sync waves before
// each block must come out as sent.
#include <gtest/gtest.h>

#include <random>

#include "signal/encoder.h"
#include "signal_test_util.h"
#include "tests/common/tape_fixtures.h"

using namespace bandlauf;

namespace {

// What the decoder must see for image: sync waves by the number of the block before,
// the block's bytes (zero past the end) and the sum of its data bytes.
std::vector<DecodedBlock> Expected(const TKCBinaryFile& image, const TTapeTiming& t) {
  std::vector<DecodedBlock> blocks;
  for (std::size_t start = 0; start < image.size(); start += BlockSize) {
    DecodedBlock b;
    b.syncWaves = start == 0 ? t.LeadInWaves : image[start - BlockSize] == LastBlockNumber ? t.FileGapWaves : t.BlockGapWaves;
    std::uint8_t sum = 0;
    for (std::size_t i = start; i < start + BlockSize; ++i) {
      const std::uint8_t v = i < image.size() ? image[i] : 0;
      b.bytes.push_back(v);
      if (i != start) sum = static_cast<std::uint8_t>(sum + v);
    }
    b.bytes.push_back(sum);
    blocks.push_back(b);
  }
  return blocks;
}

TEST(RoundTrip, EveryTimingAndLevelDecodesToTheImage) {
  std::mt19937 rng(20240611);
  const TKCBinaryFile image = RandomBlocks(rng, {0x00, 0x01, 0xFF, 0x02, 0xFF, 0xFF, 0x7A});
  TEncoder E;
  for (const TTapeTiming& t : TapeTimings) {
    for (int volume : {1, 2, 5, 7}) {
      SCOPED_TRACE(testing::Message() << t.Name << ", volume " << volume);
      ResetLevel(E);
      E.ApplyVolume(volume);
      const auto tape = DecodeTape(Encode(E, image, t.Id), t);
      ASSERT_TRUE(tape.has_value());
      EXPECT_TRUE(tape->closed);
      const auto expected = Expected(image, t);
      ASSERT_EQ(tape->blocks.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tape->blocks[i].syncWaves, expected[i].syncWaves);
        EXPECT_EQ(tape->blocks[i].bytes, expected[i].bytes);
      }
      EXPECT_EQ(E.Amplitude, 2 * volume * volume) << "a run leaves the polarity where it found it";
    }
  }
}

TEST(RoundTrip, SpecialImages) {
  std::mt19937 rng(7);
  TKCBinaryFile allOnes(BlockSize, 0xFF);  // one block numbered 0xFF, data 0xFF
  struct Case {
    const char* what;
    TKCBinaryFile image;
  } cases[] = {
      {"data 0xFF sum to 0x80", allOnes},
      {"last block cut short is sent with zeros", RandomBlocks(rng, {0x00, 0x01, 0xFF}, 100)},
      {"empty image", {}},
  };
  const TTapeTiming& t = TimingOf(TTimingId::tiZ9001);
  TEncoder E;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto tape = DecodeTape(Encode(E, c.image, t.Id), t);
    ASSERT_TRUE(tape.has_value());
    EXPECT_TRUE(tape->closed);
    const auto expected = Expected(c.image, t);
    ASSERT_EQ(tape->blocks.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(tape->blocks[i].bytes, expected[i].bytes);
  }
  EXPECT_EQ(DecodeTape(Encode(E, allOnes, t.Id), t)->blocks[0].bytes.back(), 0x80);
}

}  // namespace
