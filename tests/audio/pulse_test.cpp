// The player on a real sound server: the private server that scripts/with-pulse.sh
// starts, whose null sink's monitor is recorded while playing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <random>

#include "audio/async_player.h"
#include "recorder.h"
#include "signal/encoder.h"
#include "signal/live_sink.h"
#include "signal/output_run.h"
#include "tape/errors.h"
#include "tests/common/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using enum TAsyncplayerMode;

constexpr std::size_t Rate = 22050;
constexpr std::uint8_t Silence = 0x80;

std::string TestSink() {
  const char* sink = std::getenv("BANDLAUF_TEST_SINK");
  return sink != nullptr ? sink : "bandlauf";
}

// A signal without the zero line, so that every sample of it is told from silence.
std::vector<std::uint8_t> Signal(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<std::uint8_t>((i * 7 + seed) % 97);
    v[i] = static_cast<std::uint8_t>(x < 48 ? 0x30 + x : 0x90 + x);
  }
  return v;
}

// Where the first sample that is not silence sits, from `from` on.
std::optional<std::size_t> FirstSound(const std::vector<std::uint8_t>& v, std::size_t from = 0) {
  for (std::size_t i = from; i < v.size(); ++i) {
    if (v[i] != Silence) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> LastSound(const std::vector<std::uint8_t>& v) {
  for (std::size_t i = v.size(); i > 0; --i) {
    if (v[i - 1] != Silence) return i - 1;
  }
  return std::nullopt;
}

// Waits until the player has played everything; false after timeout.
bool WaitPlayedOut(TAsyncPlayer& player, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (player.Mode() == asPlaying) {
    if (std::chrono::steady_clock::now() > until) return false;
    player.WaitForDone(20ms);
  }
  return true;
}

class PulseTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("BANDLAUF_TEST_PULSE"), nullptr)
        << "Diese Tests brauchen den privaten Soundserver: über scripts/with-pulse.sh oder ./test.sh starten.";
  }
};

TEST_F(PulseTest, NoServerGivesGermanMessage) {
  const char* old = std::getenv("PULSE_SERVER");
  const std::string saved = old != nullptr ? old : "";
  setenv("PULSE_SERVER", "unix:/nonexistent/bandlauf/native", 1);
  TAsyncPlayer player(CreatePulseDevice());
  std::string message;
  try {
    player.Open(22050, 8, 1);
  } catch (const Exception& e) {
    message = e.what();
  }
  if (old != nullptr) setenv("PULSE_SERVER", saved.c_str(), 1); else unsetenv("PULSE_SERVER");
  EXPECT_EQ(message, "Kein Soundserver erreichbar: Verbindung abgelehnt");
  EXPECT_EQ(player.Mode(), asClosed);
  EXPECT_NE(player.MMResult(), 0);
  const std::uint8_t b = 0;
  EXPECT_THROW(player.Write(&b, 1, 0), Exception);
}

// A live run of a one-block image with "Z9001 fastsync" (about three seconds): the
// recording holds exactly the samples of the image's WAV file, in order, without a
// gap, with silence around them.
TEST_F(PulseTest, LiveRunSoundsExactlyLikeTheWavFile) {
  constexpr int Fastsync = 2;
  std::mt19937 rng(4);
  TKCBinaryFile image{0xFF};
  for (int i = 0; i < BlockDataSize; ++i) image.push_back(static_cast<std::uint8_t>(rng()));
  ApplyVolume(4);
  TempDir dir;
  WriteWAVFile(dir.File("band.wav"), image, Fastsync);
  const auto wav = ReadBytes(dir.File("band.wav"));
  ASSERT_GT(wav.size(), WavHeaderSize + 2 * Rate);
  const std::vector<std::uint8_t> signal(wav.begin() + WavHeaderSize, wav.end());

  TMonitorRecorder recorder(TestSink());
  ASSERT_TRUE(recorder.WaitForSamples(Rate / 4, 5s)) << "parec nimmt nichts auf";
  TAsyncPlayer player(CreatePulseDevice());
  player.Open(22050, 8, 1);
  std::uint16_t cookie = 0;
  TLiveSink<TAsyncPlayer> sink(player, cookie, [] {});
  ASSERT_TRUE(RunOutput(image, Fastsync, sink));
  ASSERT_TRUE(WaitPlayedOut(player, 20s));
  const auto done = std::chrono::steady_clock::now();
  EXPECT_EQ(player.MSecPending(), 0);
  std::this_thread::sleep_for(300ms);
  recorder.Stop();

  const auto rec = recorder.Samples();
  const auto firstInSignal = FirstSound(signal);
  const auto firstInRec = FirstSound(rec);
  ASSERT_TRUE(firstInSignal && firstInRec) << "nichts zu hören";
  ASSERT_GE(*firstInRec, *firstInSignal);
  const std::size_t start = *firstInRec - *firstInSignal;
  ASSERT_GE(rec.size(), start + signal.size() + 100);
  EXPECT_TRUE(std::equal(signal.begin(), signal.end(), rec.begin() + static_cast<std::ptrdiff_t>(start)))
      << "die Aufnahme weicht vom WAV-Signal ab";
  EXPECT_EQ(FirstSound(rec, start + signal.size()), std::nullopt) << "nach dem Signal ist es nicht still";
  // The last buffer reported played only once it had been heard (not when the server
  // took it): by then the recording holds nearly all of the signal.
  EXPECT_GE(recorder.SamplesAt(done) + 2205, start + signal.size());
}

TEST_F(PulseTest, StopFallsSilentWithinATenthOfASecondAndPlayingGoesOn) {
  const auto signal = Signal(8 * Rate, 5);
  TMonitorRecorder recorder(TestSink());
  ASSERT_TRUE(recorder.WaitForSamples(Rate / 4, 5s));

  TAsyncPlayer player(CreatePulseDevice());
  player.Open(22050, 8, 1);
  player.Write(signal.data(), static_cast<std::int32_t>(signal.size()), 1000);
  player.StartPlaying();
  // Let a second of it be heard.
  std::size_t start = 0;
  for (int i = 0; i < 500; ++i) {
    const auto rec = recorder.Samples();
    if (auto s = FirstSound(rec)) {
      start = *s;
      if (rec.size() > start + Rate) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_GT(start, 0u);
  const auto stopAt = std::chrono::steady_clock::now();
  player.Stop();
  EXPECT_EQ(player.BuffersPending(), 0);
  EXPECT_EQ(player.MSecPending(), 0);
  EXPECT_EQ(player.Mode(), asWaiting);
  std::this_thread::sleep_for(500ms);

  // After the stop the player plays on with the next Write.
  const auto burst = Signal(Rate / 2, 11);
  player.Write(burst.data(), static_cast<std::int32_t>(burst.size()), 0);
  EXPECT_EQ(player.Mode(), asPlaying);
  ASSERT_TRUE(WaitPlayedOut(player, 10s));
  std::this_thread::sleep_for(300ms);
  recorder.Stop();

  const auto rec = recorder.Samples();
  const std::size_t atStop = recorder.SamplesAt(stopAt);
  // The first sound after the stop's tail is the burst.
  std::size_t tailEnd = atStop;
  while (tailEnd < rec.size() && tailEnd < atStop + Rate / 4 && rec[tailEnd] != Silence) ++tailEnd;
  for (std::size_t i = tailEnd; i < tailEnd + 100 && i < rec.size(); ++i) ASSERT_EQ(rec[i], Silence);
  EXPECT_LE(tailEnd - atStop, 2205u) << "nach Stop noch " << tailEnd - atStop << " Abtastwerte";
  EXPECT_TRUE(std::equal(rec.begin() + static_cast<std::ptrdiff_t>(start),
                         rec.begin() + static_cast<std::ptrdiff_t>(tailEnd), signal.begin()))
      << "bis zum Stop das Signal";
  const auto burstStart = FirstSound(rec, tailEnd + 1);
  ASSERT_TRUE(burstStart.has_value());
  ASSERT_GE(rec.size(), *burstStart + burst.size());
  EXPECT_TRUE(std::equal(burst.begin(), burst.end(), rec.begin() + static_cast<std::ptrdiff_t>(*burstStart)));
  EXPECT_EQ(LastSound(rec), *burstStart + burst.size() - 1);
}

}  // namespace
