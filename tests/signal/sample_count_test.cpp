// SPDX-License-Identifier: MIT
// Sample counts and block starts worked out by hand from the timing table, as a check
// of TapeSampleCount and the encoder that does not run the encoder's own walk twice.
#include <gtest/gtest.h>

#include "signal/dropouts.h"

#include <cstdint>
#include <vector>

#include "signal/encoder.h"
#include "signal_test_util.h"

using namespace bandlauf;

namespace {

// Each count adds up, by hand, with the waves of the timing (sync S1, separator Sep,
// 0 bit Z, 1 bit O: "Z9001" 21/39/11/21, turbo 11/20/6/11):
//   lead-in waves × O before the first block; before a later block the block gap
//   (160, "slowsync" 928) or, after a block numbered FF, the file gap (5296, "fastsync"
//   416) × O; then Sep and 130 bytes (number, 128 data bytes, sum) of 8 bit waves and
//   Sep each; at the end one closing wave Z.
// A block of zero bits is 39 + 130 × (8 × 11 + 39) = 16549 samples ("Z9001") or
// 20 + 130 × (8 × 6 + 20) = 8860 (turbo); each 1 bit adds 10 (turbo 5).
// The images, data zero unless said:
//   "FF":       one block numbered FF: 8 one bits.
//   "01 02":    two blocks, a block gap between them: 1 + 1 one bits.
//   "FF 00":    a file gap between them: 8 + 0 one bits.
//   "00 07×3":  one block cut short after three data bytes 07 (sent as zeros after
//               them): 3 × 3 one bits, sum 21 = 10101b: 3 more, 12 in all.
struct Case {
  const char* image;
  int timing;
  std::int64_t samples;
  std::vector<std::int64_t> starts;
};

const Case Cases[] = {
    // "Z9001": lead-in 6000 × 21 = 126000, block gap 3360, file gap 111216.
    {"FF", 0, 126000 + 16549 + 80 + 11, {0}},                                           // 142640
    {"01 02", 0, 142559 + 3360 + 16549 + 10 + 11, {0, 126000 + 16549 + 10}},            // 162489
    {"FF 00", 0, 142629 + 111216 + 16549 + 11, {0, 126000 + 16549 + 80}},               // 270405
    {"00 07×3", 0, 126000 + 16549 + 120 + 11, {0}},                                     // 142680
    // "Z9001-Turbo (2x)": lead-in 6000 × 11 = 66000, block gap 1760, file gap 58256.
    {"FF", 1, 66000 + 8860 + 40 + 6, {0}},                                              // 74906
    {"01 02", 1, 74865 + 1760 + 8860 + 5 + 6, {0, 66000 + 8860 + 5}},                   // 85496
    {"FF 00", 1, 74900 + 58256 + 8860 + 6, {0, 66000 + 8860 + 40}},                     // 142022
    {"00 07×3", 1, 66000 + 8860 + 60 + 6, {0}},                                         // 74926
    // "Z9001 fastsync": lead-in 2048 × 21 = 43008, block gap 3360, file gap 416 × 21 = 8736.
    {"FF", 2, 43008 + 16549 + 80 + 11, {0}},                                            // 59648
    {"01 02", 2, 59567 + 3360 + 16549 + 10 + 11, {0, 43008 + 16549 + 10}},              // 79497
    {"FF 00", 2, 59637 + 8736 + 16549 + 11, {0, 43008 + 16549 + 80}},                   // 84933
    {"00 07×3", 2, 43008 + 16549 + 120 + 11, {0}},                                      // 59688
    // "Z9001 slowsync (LIST)": lead-in 126000, block gap 928 × 21 = 19488, file gap 111216.
    {"FF", 3, 126000 + 16549 + 80 + 11, {0}},                                           // 142640
    {"01 02", 3, 142559 + 19488 + 16549 + 10 + 11, {0, 126000 + 16549 + 10}},           // 178617
    {"FF 00", 3, 142629 + 111216 + 16549 + 11, {0, 126000 + 16549 + 80}},               // 270405
    {"00 07×3", 3, 126000 + 16549 + 120 + 11, {0}},                                     // 142680
};

TKCBinaryFile Image(const std::string& name) {
  TKCBinaryFile zeros(BlockSize, 0);
  if (name == "FF") return (zeros[0] = 0xFF, zeros);
  if (name == "00 07×3") return {0x00, 0x07, 0x07, 0x07};
  TKCBinaryFile image = zeros;
  image.insert(image.end(), zeros.begin(), zeros.end());
  if (name == "01 02") image[0] = 0x01, image[BlockSize] = 0x02;
  if (name == "FF 00") image[0] = 0xFF;
  return image;
}

TEST(SampleCountByHand, EveryTimingAndSmallImageGivesTheCountAndBlockStartsWorkedOutByHand) {
  for (const Case& c : Cases) {
    SCOPED_TRACE(std::string(c.image) + ", timing " + std::to_string(c.timing));
    const TKCBinaryFile image = Image(c.image);
    std::vector<std::int64_t> starts;
    EXPECT_EQ(TapeSampleCount(image, TimingOf(TimingAtPosition(c.timing)), &starts), c.samples);
    EXPECT_EQ(starts, c.starts);
    TEncoder encoder;
    EXPECT_EQ(static_cast<std::int64_t>(Encode(encoder, image, TimingAtPosition(c.timing)).size()), c.samples);
  }
}

}  // namespace

namespace {

// The time of a run reads the same everywhere (window caption, `play`, the page): heard
// rounded down, the whole rounded up, and once all is heard the whole again.
TEST(PlayTime, HeardRoundedDownWholeRoundedUp) {
  const struct {
    std::int64_t Played, Total;
    const char* Text;
  } rows[] = {
      {0, 0, "0:00 / 0:00"},
      {0, SampleRate / 2, "0:00 / 0:01"},
      {-4096, SampleRate, "0:00 / 0:01"},
      {72 * SampleRate + SampleRate - 1, 271 * SampleRate, "1:12 / 4:31"},
      {3 * SampleRate + 100, 3 * SampleRate + 15000, "0:03 / 0:04"},
      {3 * SampleRate + 15000, 3 * SampleRate + 15000, "0:04 / 0:04"},
      {5 * SampleRate, 3 * SampleRate + 15000, "0:04 / 0:04"},
  };
  for (const auto& r : rows) EXPECT_EQ(PlayTimeText(r.Played, r.Total), r.Text) << r.Played << " of " << r.Total;
  EXPECT_EQ(PlayProgressText(SampleRate, 2 * SampleRate, {0, SampleRate / 2}), "0:01 / 0:02  Block 2 von 2");
}

}  // namespace
