// SPDX-License-Identifier: MIT
// Two encoders at once: nothing of one run leaks into the other, whether they take turns
// buffer by buffer or run side by side.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "signal/encoder.h"
#include "signal/output_run.h"
#include "signal_test_util.h"
#include "tests/common/tape_fixtures.h"

using namespace bandlauf;

namespace {

// One side of the pair: its image, timing and volume, and a volume change made while it
// holds its third buffer (as a window handler pumped there would).
struct Side {
  TKCBinaryFile image;
  TTimingId timing;
  int volume;
  int volumeInThirdBuffer;
};

// Keeps what a run hands over and turns its level in its third buffer.
class TurningSink : public CollectSink {
public:
  TurningSink(TEncoder& encoder, int volume) : FEncoder(encoder), FVolume(volume) {}
  bool TakeSamples(const std::uint8_t* buf, std::int32_t count) override {
    if (flushes.size() == 2) FEncoder.ApplyVolume(FVolume);
    return CollectSink::TakeSamples(buf, count);
  }

private:
  TEncoder& FEncoder;
  int FVolume;
};

std::vector<std::uint8_t> Alone(const Side& side) {
  TEncoder encoder;
  encoder.ApplyVolume(side.volume);
  TurningSink sink(encoder, side.volumeInThirdBuffer);
  EXPECT_TRUE(RunOutput(encoder, side.image, side.timing, sink));
  return sink.samples;
}

// Two threads that hand the turn to each other after every buffer: only one of them
// runs at any time, and each buffer of one lies between two of the other.
class TTurns {
public:
  void Wait(int me) {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [&] { return FTurn == me || FDone[1 - me]; });
  }
  void Pass(int me) {
    {
      std::lock_guard lock(FMutex);
      FTurn = 1 - me;
      ++FHandOvers;
    }
    FChanged.notify_all();
  }
  void Finish(int me) {
    {
      std::lock_guard lock(FMutex);
      FDone[me] = true;
      FTurn = 1 - me;
    }
    FChanged.notify_all();
  }
  int HandOvers() const { return FHandOvers; }

private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  int FTurn = 0;
  bool FDone[2] = {false, false};
  int FHandOvers = 0;
};

class TakingTurnsSink : public TurningSink {
public:
  TakingTurnsSink(TEncoder& encoder, int volume, TTurns& turns, int me)
      : TurningSink(encoder, volume), FTurns(turns), FMe(me) {}
  bool TakeSamples(const std::uint8_t* buf, std::int32_t count) override {
    const bool taken = TurningSink::TakeSamples(buf, count);
    FTurns.Pass(FMe);
    FTurns.Wait(FMe);
    return taken;
  }

private:
  TTurns& FTurns;
  int FMe;
};

TEST(TwoEncoders, InterleavedBufferByBufferGiveTheSignalsOfEachAlone) {
  const Side sides[2] = {
      {RandomBlocks(5, 1), TTimingId::tiZ9001, 4, 7},  // "Z9001", louder from its third buffer on
      {RandomBlocks(3, 2), TTimingId::tiTurbo, 2, 0},  // "Z9001-Turbo (2x)", silent from its third buffer on
  };
  const std::vector<std::uint8_t> alone[2] = {Alone(sides[0]), Alone(sides[1])};
  ASSERT_NE(alone[0], alone[1]);

  TTurns turns;
  std::vector<std::uint8_t> together[2];
  auto run = [&](int me) {
    TEncoder encoder;
    encoder.ApplyVolume(sides[me].volume);
    TakingTurnsSink sink(encoder, sides[me].volumeInThirdBuffer, turns, me);
    turns.Wait(me);
    EXPECT_TRUE(RunOutput(encoder, sides[me].image, sides[me].timing, sink));
    turns.Finish(me);
    together[me] = sink.samples;
  };
  std::thread second(run, 1);
  run(0);
  second.join();
  EXPECT_GE(turns.HandOvers(), 2 * 4) << "the runs took turns";
  EXPECT_EQ(together[0], alone[0]);
  EXPECT_EQ(together[1], alone[1]);
}

// Conversions running side by side on their own threads (as a batch conversion does),
// each with its own encoder, and the counting walk beside them.
TEST(TwoEncoders, SideBySideOnThreadsGiveTheSignalsOfEachAlone) {
  const Side sides[4] = {
      {RandomBlocks(4, 3), TTimingId::tiZ9001, 7, 1},
      {RandomBlocks(4, 4), TTimingId::tiTurbo, 1, 6},
      {RandomBlocks(2, 5), TTimingId::tiFastSync, 5, 5},
      {RandomBlocks(3, 6), TTimingId::tiSlowSync, 3, 0},
  };
  std::vector<std::uint8_t> alone[4];
  for (int i = 0; i < 4; ++i) alone[i] = Alone(sides[i]);
  std::vector<std::uint8_t> together[4];
  std::int64_t counted[4] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 3; ++round) together[i] = Alone(sides[i]);
      counted[i] = TapeSampleCount(sides[i].image, TimingOf(sides[i].timing));
    });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(together[i], alone[i]);
    EXPECT_EQ(counted[i], static_cast<std::int64_t>(alone[i].size()));
  }
}

}  // namespace
