// SPDX-License-Identifier: MIT
// The live sink in the output run, on the real player over the scripted device: the
// time figures, the pacing, the start of playback and the end of a run by the token.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "audio/async_player.h"
#include "tests/audio/scripted_device.h"
#include "signal/encoder.h"
#include "signal/live_sink.h"
#include "signal/output_run.h"
#include "tests/common/tape_fixtures.h"

using namespace bandlauf;

namespace {

using enum TAsyncplayerMode;

// With "Z9001 fastsync" a block of random data is about one second of signal.
constexpr TTimingId Fastsync = TTimingId::tiFastSync;

class CollectSink : public TSampleSink {
public:
  std::vector<std::uint8_t> samples;
  bool TakeSamples(const std::uint8_t* buf, std::int32_t count) override {
    samples.insert(samples.end(), buf, buf + count);
    return true;
  }
};

std::vector<std::uint8_t> Encode(const TKCBinaryFile& image) {
  CollectSink sink;
  TEncoder encoder;
  RunOutput(encoder, image, Fastsync, sink);
  return sink.samples;
}

// The player as the sink sees it, keeping what the sink does with it.
class RecordingPlayer {
public:
  explicit RecordingPlayer(TAsyncPlayer& player) : FPlayer(player) {}
  void Write(const void* buf, std::int32_t count, std::int32_t msec) {
    msecs.push_back(msec);
    pendingAtWrite.push_back(FPlayer.MSecPending());
    FPlayer.Write(buf, count, msec);
  }
  void StartPlaying() {
    startsAfterWrite.push_back(static_cast<int>(msecs.size()));
    FPlayer.StartPlaying();
  }
  TAsyncplayerMode Mode() const { return FPlayer.Mode(); }
  std::int32_t MSecPending() const { return FPlayer.MSecPending(); }
  std::int64_t BytesPending() const { return FPlayer.BytesPending(); }
  void WaitForDone(std::chrono::milliseconds timeout) {
    ++waits;
    FPlayer.WaitForDone(timeout);
  }

  std::vector<std::int32_t> msecs;
  std::vector<std::int32_t> pendingAtWrite;
  std::vector<int> startsAfterWrite;
  int waits = 0;

private:
  TAsyncPlayer& FPlayer;
};

struct LiveRun {
  std::shared_ptr<TScriptedWaveOutDevice> device = std::make_shared<TScriptedWaveOutDevice>();
  TAsyncPlayer player{device};
  RecordingPlayer recording{player};
  TEncoder encoder;
  std::uint16_t cookie = 0;
  int pumps = 0;
};

TEST(LiveSinkTest, HandsOverEveryBufferWithItsOrdinalAndPaces) {
  const TKCBinaryFile image = RandomBlocks(60, 60);
  const auto expected = Encode(image);
  ASSERT_GT(expected.size(), 50u * SampleBufSize);

  LiveRun r;
  r.cookie = 65535;  // the token wraps on the first flush
  r.player.Open(22050, 8, 1);
  std::vector<std::pair<std::int32_t, std::int64_t>> progress;
  // The pump plays one second of queued audio whenever the run has to wait.
  TLiveSink<RecordingPlayer> sink(
      r.recording, r.cookie,
      [&] {
        ++r.pumps;
        if (r.player.MSecPending() >= 500) r.device->Finish(6);
      },
      [&](std::int32_t buffers, std::int64_t samples) { progress.emplace_back(buffers, samples); });

  ASSERT_TRUE(RunOutput(r.encoder, image, Fastsync, sink));
  const auto buffers = static_cast<std::int32_t>((expected.size() + SampleBufSize - 1) / SampleBufSize);
  ASSERT_EQ(static_cast<std::int32_t>(r.recording.msecs.size()), buffers);
  for (std::int32_t i = 0; i < buffers; ++i) {
    EXPECT_EQ(r.recording.msecs[i], i);
    EXPECT_LT(r.recording.pendingAtWrite[i], 500) << "buffer " << i;
  }
  EXPECT_EQ(r.recording.startsAfterWrite, std::vector<int>{1}) << "only the first buffer starts playback";
  EXPECT_EQ(r.recording.pendingAtWrite[35], 0 + [] {
    std::int32_t sum = 0;  // buffers 0..34 queued without waiting: their shares
    for (int k = 0; k < 35; ++k) sum += 5 * (k * 4096 / 22050) + k * 1570 / 22050;
    return sum;
  }());
  EXPECT_GT(r.recording.waits, 0);
  EXPECT_GE(r.pumps, buffers);
  EXPECT_EQ(r.cookie, static_cast<std::uint16_t>(65535 + buffers));
  EXPECT_EQ(r.encoder.FlushCount(), buffers);
  ASSERT_EQ(progress.size(), static_cast<std::size_t>(buffers));
  EXPECT_EQ(progress.back(), std::make_pair(buffers, static_cast<std::int64_t>(expected.size())));
  EXPECT_EQ(sink.SamplesHandedOver(), static_cast<std::int64_t>(expected.size()));

  r.device->FinishAll();
  EXPECT_EQ(r.device->PlayedBytes(), expected) << "the device played the run's samples in order";
  EXPECT_EQ(r.player.Mode(), asWaiting);
  EXPECT_EQ(r.player.MSecPending(), 0);
}

// Deep in a long run every buffer weighs more than the limit of pending time, so the
// pacing alone would let the queue run empty before each buffer. The wait also ends
// once less than three seconds of signal are unplayed: the queue never falls lower.
TEST(LiveSinkTest, QueueStaysAboveThreeSecondsDeepInARun) {
  const TKCBinaryFile image = RandomBlocks(20, 20);
  LiveRun r;
  r.player.Open(22050, 8, 1);
  std::vector<std::int64_t> unplayedAtWrite;
  // Every pump while the pending time is at its limit plays one device buffer.
  TLiveSink<RecordingPlayer> sink(r.recording, r.cookie, [&] {
    if (r.player.MSecPending() >= 500) r.device->Finish(1);
  }, [&](std::int32_t, std::int64_t) { unplayedAtWrite.push_back(r.player.BytesPending()); });
  sink.SetFirstOrdinal(600);
  ASSERT_TRUE(RunOutput(r.encoder, image, Fastsync, sink));
  ASSERT_GT(r.recording.msecs.size(), 10u);
  EXPECT_EQ(r.recording.msecs.front(), 600);
  EXPECT_EQ(r.recording.msecs.back(), 600 + static_cast<std::int32_t>(r.recording.msecs.size()) - 1);
  // Once the queue has filled up, before each write between three seconds less one
  // device buffer and three seconds were unplayed.
  for (std::size_t i = 8; i < r.recording.msecs.size(); ++i) {
    const std::int64_t before = unplayedAtWrite[i] - SampleBufSize;
    if (i + 1 == r.recording.msecs.size()) break;  // the last buffer is short
    EXPECT_GE(before, 3 * SampleRate - 4096) << "buffer " << i;
    EXPECT_LT(before, 3 * SampleRate) << "buffer " << i;
  }
}

// A change of the token by anyone but the flush itself ("Ende", closing the window)
// ends the run at once: the waiting buffer is dropped and nothing more is handed over.
TEST(LiveSinkTest, TokenChangeEndsTheRun) {
  struct Case {
    const char* name;
    int stopAtPump;  // the pump that presses "Ende"
    bool whileWaiting;
  };
  const Case cases[] = {
      {"beim ersten Pumpen", 3, false},  // the third flush's first pump
      {"beim Warten", 0, true},          // the first pump that finds the queue full
  };
  const TKCBinaryFile image = RandomBlocks(60, 60);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveRun r;
    r.player.Open(22050, 8, 1);
    bool stopped = false;
    TLiveSink<RecordingPlayer> sink(r.recording, r.cookie, [&] {
      ++r.pumps;
      const bool now = c.whileWaiting ? r.player.MSecPending() >= 500 : r.pumps == c.stopAtPump;
      if (now && !stopped) {
        stopped = true;
        r.player.Stop();
        ++r.cookie;
      }
    });
    EXPECT_FALSE(RunOutput(r.encoder, image, Fastsync, sink));
    ASSERT_TRUE(stopped);
    const auto handed = static_cast<std::int32_t>(r.recording.msecs.size());
    EXPECT_EQ(handed, c.whileWaiting ? 36 : 2);
    EXPECT_EQ(r.encoder.FlushCount(), handed) << "the dropped buffer used no ordinal";
    EXPECT_EQ(r.pumps, c.whileWaiting ? handed + 1 : c.stopAtPump) << "ended at once";
    EXPECT_EQ(r.device->Held(), 0);
    EXPECT_EQ(r.player.MSecPending(), 0);
    EXPECT_EQ(r.player.Mode(), asWaiting);
    // A new run on the same player starts from ordinal 0 and plays.
    r.recording.msecs.clear();
    TLiveSink<RecordingPlayer> again(r.recording, r.cookie, [] {});
    ASSERT_TRUE(RunOutput(r.encoder, RandomBlocks(1, 1), Fastsync, again));
    const auto n = static_cast<std::int32_t>((Encode(RandomBlocks(1, 1)).size() + SampleBufSize - 1) / SampleBufSize);
    ASSERT_EQ(static_cast<std::int32_t>(r.recording.msecs.size()), n);
    for (std::int32_t i = 0; i < n; ++i) EXPECT_EQ(r.recording.msecs[i], i);
    EXPECT_EQ(r.player.Mode(), asPlaying);
  }
}

}  // namespace
