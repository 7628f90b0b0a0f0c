// SPDX-License-Identifier: MIT
// The level after a run and volume changes in the middle of a half wave: a run that
// ends early must not leave an edge value behind, and a change that falls between the
// edge samples of a half wave must not be lost.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "signal/encoder.h"
#include "signal/output_run.h"
#include "signal_test_util.h"
#include "tests/common/tape_fixtures.h"

using namespace bandlauf;

namespace {

using Samples = std::vector<std::uint8_t>;

// Where in its half wave a sample of a level-32 signal lies, read from its value.
std::string PlaceAtLevel32(std::uint8_t sample) {
  switch (std::abs(static_cast<int>(sample) - 0x80)) {
    case 0: return "edge 0";
    case 16: return "edge 1/2";
    case 24: return "edge 3/4";
    case 28: return "edge 7/8";
    case 32: return "plateau";
    default: return "?";
  }
}

// Hands buffers on until the given flush, where it ends the run the way the live sink
// does when "Ende" or a close request changes the token (or, with fail set, the way a
// broken device does). A volume position other than -1 is set first, as a window
// handler pumped in that flush would.
class EndingSink : public CollectSink {
public:
  EndingSink(TEncoder& encoder, std::size_t endAt, bool fail, int volume)
      : encoder_(encoder), endAt_(endAt), fail_(fail), volume_(volume) {}
  bool TakeSamples(const std::uint8_t* buf, std::int32_t count) override {
    if (flushes.size() + 1 == endAt_) {
      if (volume_ >= 0) encoder_.ApplyVolume(volume_);
      if (fail_) throw std::runtime_error("Gerät weg");
      return false;
    }
    return CollectSink::TakeSamples(buf, count);
  }

private:
  TEncoder& encoder_;
  std::size_t endAt_;
  bool fail_;
  int volume_;
};

class LevelTest : public ::testing::Test {
protected:
  void SetUp() override { ResetLevel(E); }
  TEncoder E;
};

// A run ended early wherever its last sample lay (each edge step and the plateau) left
// Amplitude there: every later signal was quiet, inverted or only the zero line.
TEST_F(LevelTest, RunEndedInsideAHalfWaveLeavesTheLevelAsSet) {
  const TKCBinaryFile image = RandomBlocks(6, 7);
  std::set<std::string> placesSeen;
  for (const TTapeTiming& row : TapeTimings) {
    const TTimingId timing = row.Id;
    const Samples fresh = Encode(E, image, timing);
    const std::size_t buffers = fresh.size() / SampleBufSize;
    for (std::size_t k = 1; k <= std::min<std::size_t>(buffers, 12); ++k) {
      const std::string place = PlaceAtLevel32(fresh[k * SampleBufSize - 1]);
      placesSeen.insert(place);
      for (const bool fail : {false, true}) {
        SCOPED_TRACE(testing::Message() << row.Name << ", ended in buffer "
                                        << k + 1 << " on " << place << (fail ? ", by an error" : ""));
        ResetLevel(E);
        EndingSink sink(E, k + 1, fail, -1);
        if (fail)
          EXPECT_THROW(RunOutput(E, image, timing, sink), std::runtime_error);
        else
          EXPECT_FALSE(RunOutput(E, image, timing, sink));
        EXPECT_EQ(E.Amplitude, 32);
        EXPECT_EQ(Encode(E, image, timing), fresh) << "the next signal is as loud as the control says";
      }
    }
  }
  EXPECT_EQ(placesSeen, (std::set<std::string>{"edge 0", "edge 1/2", "edge 3/4", "edge 7/8", "plateau"}))
      << "the table covers every step of a half wave";
}

// The magnitude follows the control and the sign is the one the run started with, also
// when the control was turned in the flush that ended the run, or turned to 0 and back.
TEST_F(LevelTest, RunEndedEarlyTakesTheControlsLatestPositionAndTheStartingSign) {
  const TKCBinaryFile image = RandomBlocks(2, 3);
  struct Case {
    const char* what;
    int before;      // position when the run starts
    bool negative;   // side the run starts on
    int during;      // position set in the flush that ends the run, or -1
    int expected;
  } cases[] = {
      {"untouched", 5, false, -1, 50},
      {"turned up at the end", 2, false, 7, 98},
      {"turned to 0 at the end", 6, false, 0, 0},
      {"negative start kept", 3, true, 6, -72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::size_t k : {1, 2, 4}) {
      ResetLevel(E);
      E.ApplyVolume(c.before);
      if (c.negative) E.Amplitude = static_cast<std::int8_t>(-E.Amplitude);
      EndingSink sink(E, k, false, c.during);
      RunOutput(E, image, TTimingId::tiTurbo, sink);
      EXPECT_EQ(E.Amplitude, c.expected) << "ended in buffer " << k;
    }
  }
}

// A change between the edge samples of a long half wave used to be overwritten by the
// plateau and then lost for the rest of the run: the half wave keeps the level its
// edges led to, and from the next half wave on the signal is the one at the new level.
TEST_F(LevelTest, VolumeChangeBetweenEdgeSamplesHoldsFromTheNextHalfWave) {
  const TKCBinaryFile image = RandomBlocks(40, 11);
  const Samples quiet = Encode(E, image, TTimingId::tiZ9001);
  E.ApplyVolume(7);
  const Samples loud = Encode(E, image, TTimingId::tiZ9001);
  ASSERT_EQ(quiet.size(), loud.size());

  std::map<std::string, std::size_t> firstBufferEndingOn;  // edge step -> k
  for (std::size_t k = 1; k * SampleBufSize < quiet.size(); ++k)
    firstBufferEndingOn.try_emplace(PlaceAtLevel32(quiet[k * SampleBufSize - 1]), k);
  for (const char* place : {"edge 0", "edge 1/2", "edge 3/4", "edge 7/8"}) {
    SCOPED_TRACE(place);
    ASSERT_TRUE(firstBufferEndingOn.count(place));
    const std::size_t k = firstBufferEndingOn[place];
    ResetLevel(E);
    struct TurnUp : CollectSink {
      TEncoder* encoder;
      std::size_t at;
      bool TakeSamples(const std::uint8_t* buf, std::int32_t count) override {
        if (flushes.size() + 1 == at) encoder->ApplyVolume(7);
        return CollectSink::TakeSamples(buf, count);
      }
    } sink;
    sink.encoder = &E;
    sink.at = k;
    ASSERT_TRUE(RunOutput(E, image, TTimingId::tiZ9001, sink));

    // The half wave the change fell into ends where the next one starts on the zero line.
    std::size_t next = k * SampleBufSize;
    while (quiet[next] != 0x80) ++next;
    Samples expected(quiet.begin(), quiet.begin() + static_cast<std::ptrdiff_t>(next));
    expected.insert(expected.end(), loud.begin() + static_cast<std::ptrdiff_t>(next), loud.end());
    EXPECT_EQ(sink.samples, expected);
    EXPECT_EQ(E.Amplitude, 98);
  }
}

}  // namespace
