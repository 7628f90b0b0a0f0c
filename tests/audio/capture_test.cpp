// SPDX-License-Identifier: MIT
// The capture on a real sound server: `bandlauf-cli play` sounds into the private
// server's null sink while the capture records the sink's monitor.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/capture.h"
#include "common/errors.h"
#include "signal/output_run.h"
#include "tests/common/temp_dir.h"

using namespace bandlauf;

namespace {

using namespace std::chrono_literals;

std::string MonitorOfTestSink() {
  const char* sink = std::getenv("BANDLAUF_TEST_SINK");
  return std::string(sink != nullptr ? sink : "bandlauf") + ".monitor";
}

// The moments (in seconds) at which a signal changes sides, with a dead band of
// `band` around the zero line so that ringing at an edge is no change.
std::vector<double> SideChanges(const std::vector<float>& v, double rate, float band) {
  std::vector<double> at;
  int side = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const int s = v[i] > band ? 1 : v[i] < -band ? -1 : 0;
    if (s == 0 || s == side) continue;
    if (side != 0) at.push_back(static_cast<double>(i) / rate);
    side = s;
  }
  return at;
}

// The lengths of the half waves between the side changes.
std::vector<double> HalfWaves(const std::vector<double>& changes) {
  std::vector<double> lengths;
  for (std::size_t i = 1; i < changes.size(); ++i) lengths.push_back(changes[i] - changes[i - 1]);
  return lengths;
}

// Everything the capture records while command runs, and a little after.
std::vector<float> RecordWhile(TCapture& capture, const std::string& command) {
  std::vector<float> recorded;
  std::vector<float> chunk;
  std::atomic<bool> done{false};
  std::thread drain([&] {
    while (!done)
      if (capture.Take(chunk, 50ms)) recorded.insert(recorded.end(), chunk.begin(), chunk.end());
  });
  const int rc = std::system(command.c_str());
  std::this_thread::sleep_for(700ms);  // what the server's graph still holds
  done = true;
  drain.join();
  capture.Stop();
  while (capture.Take(chunk, 0ms)) recorded.insert(recorded.end(), chunk.begin(), chunk.end());
  EXPECT_EQ(rc, 0) << command;
  return recorded;
}

class CaptureTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("BANDLAUF_TEST_PULSE"), nullptr)
        << "Diese Tests brauchen den privaten Soundserver: über scripts/with-pulse.sh oder ./test.sh starten.";
  }
};

// The played signal comes back wave for wave: the same number of half waves, each as
// long as played (within the resampling's blur), nothing lost or added.
TEST_F(CaptureTest, MonitorRecordingHoldsEveryHalfWaveOfThePlayedSignal) {
  TempDir dir;
  const std::string tape = std::string(BANDLAUF_EXAMPLES) + "/hallo.tap";
  const std::string wav = dir.File("hallo.wav");
  ASSERT_EQ(std::system((std::string(BANDLAUF_CLI) + " wav " + tape + " " + wav + " --timing 2").c_str()), 0);
  const auto bytes = ReadBytes(wav);
  std::vector<float> played;
  for (std::size_t i = WavHeaderSize; i < bytes.size(); ++i) played.push_back((bytes[i] - 0x80) / 128.0f);

  TCapture capture(MonitorOfTestSink());
  EXPECT_EQ(capture.Source(), MonitorOfTestSink());
  const std::vector<float> recorded =
      RecordWhile(capture, std::string(BANDLAUF_CLI) + " play " + tape + " --timing 2 2>/dev/null");
  EXPECT_EQ(capture.Failure(), "");
  EXPECT_EQ(capture.Lost(), 0);

  const float band = 0.1f;  // the signal's level is 0.25
  const auto want = HalfWaves(SideChanges(played, SampleRate, band));
  const auto got = HalfWaves(SideChanges(recorded, capture.Rate(), band));
  ASSERT_GT(want.size(), 9000u);  // lead-in and two blocks
  ASSERT_EQ(got.size(), want.size());
  int off = 0;
  for (std::size_t i = 0; i < want.size(); ++i) off += std::fabs(got[i] - want[i]) > 1.5 / SampleRate;
  EXPECT_EQ(off, 0) << "half waves of another length";
}

TEST_F(CaptureTest, UnknownSourceIsNamedWithTheSourcesThere) {
  try {
    TCapture capture("gibt.es.nicht");
    FAIL() << "recording from a source that does not exist";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Die Tonquelle \"gibt.es.nicht\" gibt es auf dem Soundserver nicht. Vorhanden: " +
                                         MonitorOfTestSink())
        << "the private server has only the null sink's monitor";
  }
}

// Runs a pactl command line on the private server; its output.
std::string Pactl(const std::string& args) {
  std::string out;
  FILE* p = ::popen(("pactl " + args + " 2>/dev/null").c_str(), "r");
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The window's list of sources: the default first (whichever it is, not the server's
// first), every monitor of an output marked, a true input not.
TEST_F(CaptureTest, SourcesListTheDefaultFirstAndMarkMonitors) {
  // A second output, and an input that is no monitor (a source remapped from one).
  const std::string sink = Pactl("load-module module-null-sink sink_name=zweite");
  const std::string source = Pactl("load-module module-remap-source source_name=leitung master=zweite.monitor");
  ASSERT_FALSE(source.empty());
  ASSERT_FALSE(sink.empty());
  const std::string before = Pactl("get-default-source");
  const std::vector<std::string> defaults = {"leitung", "zweite.monitor", MonitorOfTestSink()};
  for (const std::string& wanted : defaults) {
    SCOPED_TRACE(wanted);
    Pactl("set-default-source " + wanted);
    const std::vector<TCaptureSource> sources = CaptureSources();
    ASSERT_GE(sources.size(), 3u);
    EXPECT_EQ(sources.front().Name, wanted);
    for (const TCaptureSource& s : sources) {
      EXPECT_EQ(s.Monitor, s.Name.ends_with(".monitor")) << s.Name;
      EXPECT_FALSE(s.Description.empty()) << s.Name;
    }
  }
  Pactl("set-default-source " + before);
  Pactl("unload-module " + source);
  Pactl("unload-module " + sink);
}

TEST_F(CaptureTest, NoServerGivesGermanMessage) {
  const char* old = std::getenv("PULSE_SERVER");
  const std::string saved = old != nullptr ? old : "";
  setenv("PULSE_SERVER", "unix:/nonexistent/bandlauf/native", 1);
  std::string message;
  try {
    TCapture capture;
  } catch (const Exception& e) {
    message = e.what();
  }
  if (old != nullptr) setenv("PULSE_SERVER", saved.c_str(), 1); else unsetenv("PULSE_SERVER");
  EXPECT_EQ(message, "Kein Soundserver erreichbar: Verbindung abgelehnt");
}

}  // namespace
