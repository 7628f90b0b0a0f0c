// SPDX-License-Identifier: MIT
// Samples in memory read into recordings per channel: refusals, blocks found while the
// samples arrive, and the end.
#include <gtest/gtest.h>

#include <string>

#include "common/errors.h"
#include "decode/recording_reader.h"
#include "tests/decode/decode_test_util.h"

using namespace bandlauf;

TEST(TRecordingReader, RefusesWhatIsNoRecordingWithItsName) {
  struct Case {
    double rate;
    std::size_t channels;
    const char* reason;
  } cases[] = {
      {7999, 1, "Die Abtastrate 7999 Hz liegt nicht zwischen 8000 und 192000 Hz"},
      {192001, 2, "Die Abtastrate 192001 Hz liegt nicht zwischen 8000 und 192000 Hz"},
      {44100, 0, "Sie hat keine Kanäle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    try {
      TRecordingReader reader(c.rate, c.channels, "band.ogg");
      ADD_FAILURE();
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Datei \"band.ogg\" ist keine lesbare Tonaufnahme. ") + c.reason);
    }
  }
}

// Each channel is read on its own, the blocks read so far are there before the end, and
// a fault at the end sits on the first channel and leaves every channel open at its end.
TEST(TRecordingReader, ChannelsBlocksSoFarAndTheEnd) {
  const TKCBinaryFile image = TestImage({0, 1, 2, 3, 4, 5, 6, LastBlockNumber});
  const damage::TSignal tone = damage::ToFloat(EncodeAt(image, TTimingId::tiZ9001, VolumeDefault));
  damage::TSignal inverted = tone;
  for (float& x : inverted) x = -x;
  TRecordingReader reader(SampleRate, 2, "zwei.wav");
  const std::size_t half = tone.size() * 3 / 4;
  reader.Push(0, tone.data(), half);
  reader.Push(1, inverted.data(), half);
  const std::vector<TRecording> soFar = reader.SoFar();
  ASSERT_EQ(soFar.size(), 2u);
  EXPECT_GT(soFar[0].Blocks.size(), 0u);
  EXPECT_LT(soFar[0].Blocks.size(), 8u);
  EXPECT_EQ(soFar[0].Samples, static_cast<std::int64_t>(half));
  EXPECT_FALSE(soFar[0].Overview.Max.empty());

  reader.Push(0, tone.data() + half, tone.size() - half);
  reader.Push(1, inverted.data() + half, tone.size() - half);
  const std::vector<TRecording> done = reader.Finish(TRecordingFault{1.5, "kaputt"});
  ASSERT_EQ(done.size(), 2u);
  for (std::size_t c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(done[c].Path, "zwei.wav");
    ASSERT_EQ(done[c].Blocks.size(), 8u);
    for (std::size_t b = 0; b < 8; ++b) {
      EXPECT_TRUE(done[c].Blocks[b].Good());
      EXPECT_EQ(done[c].Blocks[b].Channel, static_cast<int>(c));
      EXPECT_EQ(std::vector<std::uint8_t>(done[c].Blocks[b].Bytes.begin(), done[c].Blocks[b].Bytes.end()),
                std::vector<std::uint8_t>(image.begin() + b * BlockSize, image.begin() + (b + 1) * BlockSize));
    }
    EXPECT_TRUE(done[c].CutAtEnd);
    EXPECT_EQ(done[c].Samples, static_cast<std::int64_t>(tone.size()));
    EXPECT_EQ(done[c].SampleRate, SampleRate);
  }
  ASSERT_TRUE(done[0].Fault.has_value());
  EXPECT_EQ(done[0].Fault->Reason, "kaputt");
  EXPECT_FALSE(done[1].Fault.has_value());
}
