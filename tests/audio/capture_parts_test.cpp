// SPDX-License-Identifier: MIT
// The parts of a recording beside the sound server: the input level with its warnings,
// and the raw recording as a 16-bit WAV file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <vector>

#include "decode/input_level.h"
#include "audio/recording_file.h"
#include "tests/common/temp_dir.h"

using namespace bandlauf;

namespace {

// Feeds synthetic sines to the level meter and known samples to the WAV writer, then compares what
// comes out with fixed expectations. Sine and Then build the signals, Read pushes them through a
// fresh TInputLevel and keeps the last reading, and LE decodes header fields and samples from the
// written bytes. Level signals are counted at this rate, so 441 samples last 10 ms.
constexpr double Rate = 44100;

// Seconds of a 1 kHz sine of the given amplitude; with clipAt, cut off there.
std::vector<float> Sine(double seconds, double amplitude, double clipAt = 2) {
  std::vector<float> v(static_cast<std::size_t>(seconds * Rate));
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double x = amplitude * std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(i) / Rate);
    // The default limit of 2 lies above every amplitude used here, so a sine is cut only when a
    // case passes clipAt.
    v[i] = static_cast<float>(std::clamp(x, -clipAt, clipAt));
  }
  return v;
}

// Takes a by value, so the second signal is appended to a copy and the caller's vector stays as it
// was.
std::vector<float> Then(std::vector<float> a, const std::vector<float>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The reading after all samples, given in chunks of the given size.
TLevelReading Read(const std::vector<float>& samples, std::size_t chunk) {
  TInputLevel level(Rate);
  TLevelReading r;
  // The last chunk may be shorter: 52920 samples in chunks of 10007 end with one of 2885. A chunk
  // of 0 would never advance.
  for (std::size_t at = 0; at < samples.size(); at += chunk)
    r = level.Add(samples.data() + at, std::min(chunk, samples.size() - at));
  return r;
}

struct TLevelCase {
  const char* name;
  std::vector<float> samples;
  bool clipping;
  bool tooQuiet;
};

TEST(InputLevel, WarnsOfClippingAndQuietOnlyOverTheirWholeSpans) {
  // The cases come in pairs around a limit: 0.998 against 1.0 for clipping, 2.5 s against 3.5 s
  // for quiet. An amplitude of 0.005 is about -46 dBFS.
  const std::vector<TLevelCase> cases = {
      {"normal level", Sine(4, 0.25), false, false},
      {"cut off at full scale", Sine(1.2, 1.5, 1.0), true, false},
      // a clean sine reaches within 0.1 % of its top in about 3 % of its samples
      {"clean sine at full scale counts as clipping", Sine(1.2, 1.0), true, false},
      {"peaks just below the margin", Sine(1.2, 0.998), false, false},
      {"clipping a second ago is over", Then(Sine(1, 1.5, 1.0), Sine(1.1, 0.25)), false, false},
      {"quiet for 3.5 s", Sine(3.5, 0.005), false, true},
      {"quiet for 2.5 s only", Sine(2.5, 0.005), false, false},
      {"quiet, then signal", Then(Sine(3.5, 0.005), Sine(0.2, 0.25)), false, false},
      {"silence", std::vector<float>(static_cast<std::size_t>(3.5 * Rate), 0.0f), false, true},
  };
  for (const TLevelCase& c : cases) {
    // The warnings must depend on the signal alone, not on how it is cut up, from single samples
    // to everything at once.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{441}, std::size_t{10007}, c.samples.size()}) {
      const TLevelReading r = Read(c.samples, chunk);
      EXPECT_EQ(r.Clipping, c.clipping) << c.name << ", chunks of " << chunk;
      EXPECT_EQ(r.TooQuiet, c.tooQuiet) << c.name << ", chunks of " << chunk;
    }
  }
}

TEST(InputLevel, PeakAndRmsOfTheLastChunkInDbfs) {
  TInputLevel level(Rate);
  const auto loud = Sine(0.1, 0.5);
  TLevelReading r = level.Add(loud.data(), loud.size());
  EXPECT_NEAR(r.PeakDbfs, 20 * std::log10(0.5), 0.05);
  // A sine's RMS is its peak divided by the square root of 2, here about -9.03 dBFS against a peak
  // of -6.02. The 0.1 s hold 100 full periods, so no partial wave shifts the mean.
  EXPECT_NEAR(r.RmsDbfs, 20 * std::log10(0.5 / std::sqrt(2.0)), 0.05);
  const std::vector<float> silence(100, 0.0f);
  r = level.Add(silence.data(), silence.size());
  // The logarithm of zero has no finite value, so silence must read exactly -120. It also shows
  // that the loud chunk before has no influence.
  EXPECT_EQ(r.PeakDbfs, -120);
  EXPECT_EQ(r.RmsDbfs, -120);
}

TEST(InputLevel, WarningsAreGerman) {
  EXPECT_EQ(LevelWarning({}), "");
  EXPECT_EQ(LevelWarning({-1, -3, true, false}), "Übersteuert: den Eingang leiser stellen");
  EXPECT_EQ(LevelWarning({-60, -70, false, true}), "Zu leise: den Eingang lauter stellen oder die Quelle prüfen");
}

std::uint32_t LE(const std::vector<std::uint8_t>& b, std::size_t at, int n) {
  std::uint32_t v = 0;
  // Goes from the highest byte down, so the bytes 44 AC 00 00 (hex) give 0xAC44, which is 44100.
  // The result holds 32 bits, so n is at most 4.
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

TEST(RecordingFile, IsA16BitPcmWavWithTheSamplesWrittenInChunks) {
  TempDir dir;
  const std::string path = dir.File("aufnahme.wav");
  {
    TRecordingWav file(path, 44100);
    // Values beyond full scale on both sides test the limiting, and the split into two writes
    // tests that the chunks join without a gap.
    const std::vector<float> first = {-1.5f, -1.0f, -0.5f};
    const std::vector<float> second = {0.0f, 0.5f, 1.0f, 1.5f};
    file.Write(first.data(), first.size());
    file.Write(second.data(), second.size());
    EXPECT_FALSE(std::filesystem::exists(path)) << "in place before the recording ends";
    file.Commit();
  }
  const auto b = ReadBytes(path);
  // Seven samples of two bytes follow the 44 header bytes, 58 in all. This must stop the test on
  // failure, because LE reads without a bounds check.
  ASSERT_EQ(b.size(), 44u + 7 * 2);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(LE(b, 4, 4), b.size() - 8);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(LE(b, 16, 4), 16u);     // format chunk
  EXPECT_EQ(LE(b, 20, 2), 1u);      // PCM
  EXPECT_EQ(LE(b, 22, 2), 1u);      // mono
  EXPECT_EQ(LE(b, 24, 4), 44100u);  // rate
  EXPECT_EQ(LE(b, 28, 4), 88200u);  // bytes per second
  EXPECT_EQ(LE(b, 32, 2), 2u);      // bytes per frame
  EXPECT_EQ(LE(b, 34, 2), 16u);     // bits
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  EXPECT_EQ(LE(b, 40, 4), 14u);
  // Full scale is 32767 on both sides, so -1.5 and -1.0 both give -32767. Half scale is 16383.5
  // and rounds to 16384; truncation would give 16383.
  const std::vector<std::int16_t> expected = {-32767, -32767, -16384, 0, 16384, 32767, 32767};
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(static_cast<std::int16_t>(LE(b, 44 + 2 * i, 2)), expected[i]) << "sample " << i;
}

TEST(RecordingFile, WithoutCommitNothingIsLeftBehind) {
  TempDir dir;
  {
    TRecordingWav file(dir.File("aufnahme.wav"), 44100);
    const std::vector<float> some(1000, 0.25f);
    file.Write(some.data(), some.size());
  }
  // The inner block has destroyed the writer by now. The whole directory is listed, so a leftover
  // temporary file would fail the test too.
  EXPECT_TRUE(Listing(dir).empty());
}

}  // namespace
