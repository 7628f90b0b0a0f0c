// SPDX-License-Identifier: MIT
// The player on a real sound server: the private server that scripts/with-pulse.sh
// starts, whose null sink's monitor is recorded while playing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "signal/dropouts.h"
#include "signal/encoder.h"
#include "signal/live_sink.h"
#include "signal/output_run.h"
#include "common/errors.h"
#include "signal/wav_file.h"
#include "tape/tape_io.h"
#include "tests/common/temp_dir.h"
#include "tests/common/tape_fixtures.h"

using namespace bandlauf;

extern char** environ;

namespace {

using namespace std::chrono_literals;
using enum TAsyncplayerMode;

constexpr std::size_t Rate = 22050;
constexpr std::uint8_t Silence = 0x80;

std::string TestSink() {
  const char* sink = std::getenv("BANDLAUF_TEST_SINK");
  return sink != nullptr ? sink : "bandlauf";
}

// Samples the server's own graph holds beyond any client's reach (one period of the
// private PipeWire graph; PulseAudio's null sink: none): they still sound after a stop
// and after the server reports them played.
std::size_t ServerPeriod() {
  const char* period = std::getenv("BANDLAUF_TEST_PERIOD");
  return period != nullptr ? static_cast<std::size_t>(std::atol(period)) : 0;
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

// Busy processes that spin until the object ends (at most two minutes each).
class TBusyLoad {
public:
  explicit TBusyLoad(unsigned perCore) {
    const unsigned n = perCore * std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        alarm(120);
        for (;;) __asm__ volatile("" ::: "memory");  // spin
      }
      if (pid > 0) FPids.push_back(pid);
    }
  }
  ~TBusyLoad() {
    for (pid_t pid : FPids) kill(pid, SIGKILL);
    for (pid_t pid : FPids) waitpid(pid, nullptr, 0);
  }
  TBusyLoad(const TBusyLoad&) = delete;
  TBusyLoad& operator=(const TBusyLoad&) = delete;

private:
  std::vector<pid_t> FPids;
};

// The samples of image's WAV file at the level of volume position 4.
std::vector<std::uint8_t> WavSamples(const TKCBinaryFile& image, TTimingId timing) {
  TempDir dir;
  TEncoder encoder;
  WriteWAVFile(encoder, dir.File("band.wav"), image, timing);
  const auto wav = ReadBytes(dir.File("band.wav"));
  return {wav.begin() + WavHeaderSize, wav.end()};
}

// Where signal starts in the recording: the recording's first sound, less the signal's
// own leading silence.
std::optional<std::size_t> SignalStart(const std::vector<std::uint8_t>& rec, const std::vector<std::uint8_t>& signal) {
  const auto inSignal = FirstSound(signal);
  const auto inRec = FirstSound(rec);
  if (!inSignal || !inRec || *inRec < *inSignal) return std::nullopt;
  return *inRec - *inSignal;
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
  constexpr TTimingId Fastsync = TTimingId::tiFastSync;
  std::mt19937 rng(4);
  const TKCBinaryFile image = RandomBlocks(rng, {LastBlockNumber});
  TEncoder encoder;  // volume position 4
  TempDir dir;
  WriteWAVFile(encoder, dir.File("band.wav"), image, Fastsync);
  const auto wav = ReadBytes(dir.File("band.wav"));
  ASSERT_GT(wav.size(), WavHeaderSize + 2 * Rate);
  const std::vector<std::uint8_t> signal(wav.begin() + WavHeaderSize, wav.end());

  TMonitorRecorder recorder(TestSink());
  ASSERT_TRUE(recorder.WaitForSamples(Rate / 4, 5s)) << "parec nimmt nichts auf";
  TAsyncPlayer player(CreatePulseDevice());
  player.Open(22050, 8, 1);
  std::uint16_t cookie = 0;
  TLiveSink<TAsyncPlayer> sink(player, cookie, [] {});
  ASSERT_TRUE(RunOutput(encoder, image, Fastsync, sink));
  player.PlayOut();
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
  EXPECT_GE(recorder.SamplesAt(done) + 2205 + ServerPeriod(), start + signal.size());
  EXPECT_EQ(player.Position(), static_cast<std::int64_t>(signal.size()));
  EXPECT_EQ(player.Dropouts().Count, 0);
}

// More than 20 s of signal while four busy processes per core compete with the player
// and the server: the sink hears exactly the WAV file's samples, without a gap. Deep in
// a long run (from the 600th buffer on) the pacing alone would leave less than a
// second queued; there too the queue has to carry the signal.
TEST_F(PulseTest, LiveRunUnderLoadHasNoGap) {
  struct Case {
    const char* name;
    std::int32_t firstOrdinal;
  };
  const Case cases[] = {{"vom Anfang", 0}, {"ab dem 600. Puffer", 600}};
  constexpr TTimingId Fastsync = TTimingId::tiFastSync;
  const TKCBinaryFile image = RandomBlocks(18, 9, 1);
  TEncoder encoder;  // volume position 4
  const auto signal = WavSamples(image, Fastsync);
  ASSERT_GT(signal.size(), 20 * Rate);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMonitorRecorder recorder(TestSink());
    ASSERT_TRUE(recorder.WaitForSamples(Rate / 4, 5s)) << "parec nimmt nichts auf";
    TAsyncPlayer player(CreatePulseDevice());
    player.Open(22050, 8, 1);
    std::uint16_t cookie = 0;
    TLiveSink<TAsyncPlayer> sink(player, cookie, [] {});
    sink.SetFirstOrdinal(c.firstOrdinal);
    {
      TBusyLoad load(4);
      ASSERT_TRUE(RunOutput(encoder, image, Fastsync, sink));
      player.PlayOut();
      ASSERT_TRUE(WaitPlayedOut(player, 60s));
    }
    const TDropouts dropouts = player.Dropouts();
    std::this_thread::sleep_for(300ms);
    recorder.Stop();
    const auto rec = recorder.Samples();
    const auto start = SignalStart(rec, signal);
    ASSERT_TRUE(start) << "nichts zu hören";
    ASSERT_GE(rec.size(), *start + signal.size());
    const auto diff = std::mismatch(signal.begin(), signal.end(), rec.begin() + static_cast<std::ptrdiff_t>(*start));
    EXPECT_EQ(diff.first, signal.end()) << "Lücke bei Abtastwert " << diff.first - signal.begin();
    EXPECT_EQ(dropouts.Count, 0) << "gemeldet bei " << dropouts.FirstAt;
  }
}

// `bandlauf-cli play` stopped (SIGSTOP) for longer than the server's queue lasts: the
// signal breaks, plays on to its end after SIGCONT, and the run fails with the time and
// block at which the recording broke off.
TEST_F(PulseTest, PlayStoppedLongerThanTheQueueReportsTheDropout) {
  TempDir dir;
  // A memory dump of 1000 bytes 0xFF: 8 blocks, "Z9001", about 15 s of signal.
  const std::string file = dir.Write("band.bin", std::vector<std::uint8_t>(1000, 0xFF));
  const TTape tape = LoadTapeImage(file);
  const auto signal = WavSamples(tape.TapeImage, TTimingId::tiZ9001);

  TMonitorRecorder recorder(TestSink());
  ASSERT_TRUE(recorder.WaitForSamples(Rate / 4, 5s)) << "parec nimmt nichts auf";
  const std::string err = dir.File("err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const char* argv[] = {BANDLAUF_CLI, "play", file.c_str(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, BANDLAUF_CLI, &actions, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  std::this_thread::sleep_for(3s);
  kill(pid, SIGSTOP);
  std::this_thread::sleep_for(6s);
  kill(pid, SIGCONT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  std::this_thread::sleep_for(300ms);
  recorder.Stop();

  const auto rec = recorder.Samples();
  const auto start = SignalStart(rec, signal);
  ASSERT_TRUE(start) << "nichts zu hören";
  const auto heard = std::mismatch(signal.begin(), signal.end(), rec.begin() + static_cast<std::ptrdiff_t>(*start),
                                   rec.end()).first - signal.begin();
  ASSERT_LT(heard, static_cast<std::ptrdiff_t>(signal.size())) << "das Signal hatte keine Lücke";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const auto text = ReadBytes(err);
  const std::string out(text.begin(), text.end());
  const std::string expected = "bandlauf-cli: " + DropoutMessage(tape.TapeImage, TimingOf(TTimingId::tiZ9001), 1, heard) + "\n";
  ASSERT_GE(out.size(), expected.size());
  EXPECT_EQ(out.substr(out.size() - expected.size()), expected);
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
  player.PlayOut();
  ASSERT_TRUE(WaitPlayedOut(player, 10s));
  std::this_thread::sleep_for(300ms);
  recorder.Stop();

  const auto rec = recorder.Samples();
  const std::size_t atStop = recorder.SamplesAt(stopAt);
  // The first sound after the stop's tail is the burst.
  std::size_t tailEnd = atStop;
  while (tailEnd < rec.size() && tailEnd < atStop + Rate / 4 + ServerPeriod() && rec[tailEnd] != Silence) ++tailEnd;
  for (std::size_t i = tailEnd; i < tailEnd + 100 && i < rec.size(); ++i) ASSERT_EQ(rec[i], Silence);
  EXPECT_LE(tailEnd - atStop, 2205u + ServerPeriod()) << "nach Stop noch " << tailEnd - atStop << " Abtastwerte";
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
