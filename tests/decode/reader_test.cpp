// SPDX-License-Identifier: MIT
// Reads the encoder's signals back into blocks and files after the damage a cassette, a
// deck and a sound card do: every block exact and good, in no file but its own.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "decode/tape_files.h"
#include "tests/decode/decode_test_util.h"

using namespace bandlauf;
using namespace bandlauf::damage;

namespace {

constexpr double Rate = SampleRate;

// Two files: the block after 0xFF follows a file gap.
const std::vector<std::uint8_t> Numbers = {0x00, 0x01, 0x02, 0xFF, 0x05};

struct TDamageCase {
  std::string Name;
  int Timing;  // position in the timing list
  int Volume;
  double OutRate;
  double Speed;  // the tape's speed: places in the recording scale by its inverse
  std::function<TSignal(TSignal, const std::vector<std::uint8_t>&)> Damage;
  // Seconds of the lead-in the recording misses (it was started late), at the tape's
  // speed; below 0, the seconds of silence before the lead-in.
  double Late = 0;
};

void PrintTo(const TDamageCase& c, std::ostream* os) { *os << c.Name; }

std::vector<std::int32_t> ExpectedSync(const TKCBinaryFile& image, const TTapeTiming& t) {
  std::vector<std::int32_t> sync;
  for (std::size_t i = 0; i * BlockSize < image.size(); ++i)
    sync.push_back(i == 0 ? t.LeadInWaves : image[(i - 1) * BlockSize] == LastBlockNumber ? t.FileGapWaves : t.BlockGapWaves);
  return sync;
}

void ExpectExact(const TDamageCase& c, const TKCBinaryFile& image, const std::vector<TReadBlock>& blocks) {
  const TTapeTiming& t = TimingOf(TimingAtPosition(c.Timing));
  std::vector<std::int64_t> starts;
  TapeSampleCount(image, t, &starts);
  auto sync = ExpectedSync(image, t);
  sync[0] -= static_cast<std::int32_t>(std::lround(std::max(0.0, c.Late) * Rate / t.OneSamples));
  ASSERT_EQ(blocks.size(), Numbers.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE("block " + std::to_string(i));
    const TReadBlock& b = blocks[i];
    EXPECT_TRUE(std::equal(b.Bytes.begin(), b.Bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(i * BlockSize)));
    EXPECT_EQ(b.SumRead, DataSum(image, i));
    EXPECT_TRUE(b.Good());
    EXPECT_GT(b.Quality, 0.2f);
    EXPECT_EQ(b.Timing, TimingAtPosition(c.Timing) == TTimingId::tiTurbo ? TReadTiming::rtTurbo : TReadTiming::rtZ9001);
    EXPECT_NEAR(b.SyncWaves, sync[i], 4 + sync[i] / 25);
    const double start = std::max(0.0, static_cast<double>(starts[i]) / Rate - c.Late) / c.Speed;
    EXPECT_NEAR(b.Start, start, 0.015);  // wow moves places by a few ms
    const double data = (static_cast<double>(sync[i]) * t.OneSamples + t.SepSamples) / Rate / c.Speed;
    EXPECT_NEAR(b.DataStart - b.Start, data, 0.015);
  }
}

TSignal None(TSignal x, const std::vector<std::uint8_t>&) { return x; }

auto ToRate(double rate) {
  return [rate](TSignal x, const std::vector<std::uint8_t>&) { return Resample(std::move(x), Rate, rate); };
}

auto AtSpeed(double speed) {
  return [speed](TSignal x, const std::vector<std::uint8_t>&) { return Resample(std::move(x), Rate, Rate, speed); };
}

// Seconds: the middle of each block's bytes, as the encoder lays them out.
std::vector<double> BlockMiddles(int timing) {
  const TKCBinaryFile image = TestImage(Numbers);
  const TTapeTiming& t = TimingOf(TimingAtPosition(timing));
  std::vector<std::int64_t> starts;
  const std::int64_t total = TapeSampleCount(image, t, &starts);
  starts.push_back(total);
  const auto sync = ExpectedSync(image, t);
  std::vector<double> middles;
  for (std::size_t k = 0; k + 1 < starts.size(); ++k)
    middles.push_back(static_cast<double>(starts[k] + std::int64_t{sync[k]} * t.OneSamples + starts[k + 1]) / 2 / Rate);
  return middles;
}

// The 0-bit wave nullDb under the 1-bit: a mono head summing two tracks with an azimuth
// error that puts a null at the 0-bit's frequency (at 44.1 kHz).
TSignal AzimuthNull(TSignal x, int timing, double nullDb) {
  const TTapeTiming& t = TimingOf(TimingAtPosition(timing));
  const double zeroHz = Rate / t.ZeroSamples, oneHz = Rate / t.OneSamples;
  return Azimuth(Resample(std::move(x), Rate, 44100), static_cast<std::size_t>(std::lround(44100 / zeroHz / 2)), 44100,
                 oneHz, zeroHz, nullDb);
}

// The recording goes on for 2.5 s of silence after the tape's signal.
TSignal RunOn(TSignal x) {
  x.resize(x.size() + static_cast<std::size_t>(2.5 * Rate), 0.0f);
  return x;
}

// How late a recording is started: inside the lead-in of every timing (the shortest,
// fastsync's, lasts 1.95 s).
constexpr double LateSeconds = 1.2;

// The reader was tuned with noise seeds 1 to 17 and jitter seeds 20261216 and 20261217;
// the jitter cases use seeds that were first run after the last change to the reader.
constexpr unsigned JitterSeed = 4099;

std::vector<TDamageCase> DamageCases() {
  std::vector<TDamageCase> cases;
  for (int timing = 0; timing < 4; ++timing)
    cases.push_back({"clean timing " + std::to_string(timing), timing, 4, Rate, 1, None});
  for (int volume = 2; volume <= 7; ++volume)
    if (volume != 4) cases.push_back({"volume " + std::to_string(volume), 0, volume, Rate, 1, None});
  for (int timing : {0, 2, 3}) cases.push_back({"8000 Hz timing " + std::to_string(timing), timing, 4, 8000, 1, ToRate(8000)});
  for (double rate : {11025.0, 44100.0, 48000.0, 96000.0, 192000.0})
    for (int timing : {0, 1})
      if (timing == 0 || rate >= Rate)
        cases.push_back({std::to_string(static_cast<int>(rate)) + " Hz timing " + std::to_string(timing), timing, 4,
                         rate, 1, ToRate(rate)});
  for (double speed : {0.88, 0.94, 1.06, 1.12})
    for (int timing : {0, 1})
      cases.push_back({"speed " + std::to_string(speed) + " timing " + std::to_string(timing), timing, 4, Rate, speed,
                       AtSpeed(speed)});
  for (int timing : {0, 1}) {
    const std::string t = " timing " + std::to_string(timing);
    cases.push_back({"inverted" + t, timing, 4, Rate, 1, [](TSignal x, auto&) { return Invert(std::move(x)); }});
    cases.push_back({"wow and flutter" + t, timing, 4, Rate, 1, [](TSignal x, auto&) {
                       return Wow(Wow(std::move(x), Rate, 0.015, 0.5), Rate, 0.005, 7);
                     }});
    cases.push_back({"deck band" + t, timing, 4, Rate, 1,
                     [](TSignal x, auto&) { return BandPass(std::move(x), Rate, 200, 4500); }});
    cases.push_back({"noise 12 dB" + t, timing, 4, Rate, 1, [](TSignal x, auto&) { return Noise(std::move(x), 12, 1); }});
    cases.push_back({"deck band and noise 16 dB" + t, timing, 4, Rate, 1,
                     [](TSignal x, auto&) { return Noise(BandPass(std::move(x), Rate, 200, 4500), 16, 5); }});
    cases.push_back({"DC, drift and hum" + t, timing, 4, Rate, 1,
                     [](TSignal x, auto&) { return Offset(std::move(x), Rate, 0.2, 0.05, 0.3, 0.05); }});
    cases.push_back({"hum 10 dB below the signal" + t, timing, 4, Rate, 1,
                     [](TSignal x, auto&) { return Offset(std::move(x), Rate, 0, 0, 0, 0.08); }});
    cases.push_back({"clipped" + t, timing, 7, Rate, 1, [](TSignal x, auto&) { return Clip(std::move(x), 12); }});
    cases.push_back({"-40 dBFS" + t, timing, 4, Rate, 1, [](TSignal x, auto&) { return Gain(std::move(x), -28); }});
    cases.push_back({"jitter 5 %" + t, timing, 4, Rate, 1, [](TSignal x, const std::vector<std::uint8_t>& raw) {
                       return Jitter(std::move(x), WaveStarts(raw), 0.05, JitterSeed);
                     }});
  }
  // A worn tape: soft dropouts throughout (at least one in every block), halves made
  // lopsided by a saturated tape with a bias, a weak 0-bit wave under an azimuth null.
  for (int timing : {0, 1})
    for (const double ms : {5.0, 30.0})
      cases.push_back({"dropouts of 20 dB, " + std::to_string(static_cast<int>(ms)) + " ms, every 0.7 s timing " +
                           std::to_string(timing),
                       timing, 4, Rate, 1, [ms](TSignal x, auto&) {
                         for (double at = 0.35; at * Rate < static_cast<double>(x.size()); at += 0.7)
                           x = Dropout(std::move(x), Rate, at, ms, 20);
                         return x;
                       }});
  for (int timing = 0; timing < 4; ++timing)
    cases.push_back({"halves 40 : 60 timing " + std::to_string(timing), timing, 4, 44100, 1,
                     [](TSignal, const std::vector<std::uint8_t>& raw) {
                       return BandPass(Lopsided(raw, Rate, 44100, 0.4), 44100, 0, 6000);
                     }});
  cases.push_back({"0-bit 18 dB under the 1-bit (azimuth) timing 0", 0, 4, 44100, 1,
                   [](TSignal x, auto&) { return AzimuthNull(std::move(x), 0, 18); }});
  // One soft dropout in the middle of every block's bytes, by depth and length.
  for (int timing : {0, 1})
    for (const double db : {20.0, 25.0, 30.0})
      for (const double ms : {5.0, 30.0})
        cases.push_back({"one dropout of " + std::to_string(static_cast<int>(db)) + " dB, " +
                             std::to_string(static_cast<int>(ms)) + " ms, in every block timing " + std::to_string(timing),
                         timing, 4, Rate, 1, [=](TSignal x, auto&) {
                           for (double at : BlockMiddles(timing)) x = Dropout(std::move(x), Rate, at, ms, db);
                           return x;
                         }});
  // Started late, inside the lead-in, on a tape whose halves are lopsided.
  for (int timing = 0; timing < 4; ++timing)
    cases.push_back({"begins inside the lead-in, halves 40 : 60 timing " + std::to_string(timing), timing, 4, 44100, 1,
                     [](TSignal, const std::vector<std::uint8_t>& raw) {
                       TSignal x = BandPass(Lopsided(raw, Rate, 44100, 0.4), 44100, 0, 6000);
                       x.erase(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(LateSeconds * 44100));
                       return x;
                     },
                     LateSeconds});
  for (int timing : {2, 3})
    cases.push_back({"0-bit 18 dB under the 1-bit (azimuth) timing " + std::to_string(timing), timing, 4, 44100, 1,
                     [timing](TSignal x, auto&) { return AzimuthNull(std::move(x), timing, 18); }});
  // Hum on a deck that was already running: the recording begins half a second before
  // the tape's signal.
  for (int timing : {0, 1})
    cases.push_back({"50/150/250 Hz hum at the signal's RMS level timing " + std::to_string(timing), timing, 4, Rate, 1,
                     [](TSignal x, auto&) {
                       const double level = std::sqrt(Power(x));
                       x.insert(x.begin(), static_cast<std::size_t>(0.5 * Rate), 0.0f);
                       return Hum(std::move(x), Rate, 20 * std::log10(level / std::sqrt(Power(x))));
                     },
                     -0.5});
  // The deck runs on after the signal: the copy of the last block falls into silence.
  for (int timing : {0, 1})
    cases.push_back({"print-through -28 dB 1.5 s before and after timing " + std::to_string(timing), timing, 4, Rate, 1,
                     [](TSignal x, auto&) { return PrintThrough(RunOn(std::move(x)), Rate, -28, 1.5); }});
  // An old C90 on a cheap deck: 3 % slow, wow and flutter, hum well under the signal,
  // dropouts (three in 12 s, 6 to 10 dB: a deeper one sinks the waves into the noise),
  // a band of 60 Hz to 4 kHz, noise at 16 dB SNR and print-through at -40 dB.
  for (int timing : {0, 2})
    cases.push_back({"old C90 on a cheap deck timing " + std::to_string(timing), timing, 4, 44100, 0.97,
                     [timing](TSignal x, auto&) {
                       x = PrintThrough(RunOn(std::move(x)), Rate, -40, 1.5);
                       const std::vector<double> middles = BlockMiddles(timing);
                       x = Dropout(std::move(x), Rate, middles[0] - 0.21, 12, 10);
                       x = Dropout(std::move(x), Rate, middles[2] + 0.17, 40, 6);
                       x = Dropout(std::move(x), Rate, middles[3], 20, 8);
                       x = Resample(std::move(x), Rate, 44100, 0.97);
                       x = Wow(Wow(std::move(x), 44100, 0.006, 0.6), 44100, 0.002, 9);
                       x = BandPass(std::move(x), 44100, 60, 4000);
                       x = Hum(std::move(x), 44100, -20);
                       return Noise(std::move(x), 16, 23);
                     }});
  cases.push_back({"44.1 kHz, fast, wow, deck, noise, DC, inverted", 0, 5, 44100, 1.06,
                   [](TSignal x, auto&) {
                     x = Resample(std::move(x), Rate, 44100, 1.06);
                     x = Wow(std::move(x), 44100, 0.01, 0.8);
                     x = BandPass(std::move(x), 44100, 200, 4500);
                     x = Noise(std::move(x), 14, 2);
                     return Invert(Offset(std::move(x), 44100, -0.15, 0.03, 0.2));
                   }});
  cases.push_back({"volume 2 at 8000 Hz, slow, noise, jitter", 3, 2, 8000, 0.95,
                   [](TSignal x, const std::vector<std::uint8_t>& raw) {
                     x = Jitter(std::move(x), WaveStarts(raw), 0.03, JitterSeed + 1);
                     x = Resample(std::move(x), Rate, 8000, 0.95);
                     return Quantize8(Noise(std::move(x), 18, 3));
                   }});
  cases.push_back({"turbo at 48 kHz, slow, clipped, deck, noise", 1, 6, 48000, 0.92,
                   [](TSignal x, auto&) {
                     x = Resample(std::move(x), Rate, 48000, 0.92);
                     x = Clip(BandPass(std::move(x), 48000, 200, 4500), 10);
                     return Noise(std::move(x), 15, 4);
                   }});
  return cases;
}

class DamagedSignal : public testing::TestWithParam<TDamageCase> {};

// The blocks of the files found, in their order (a missing block is none read).
std::vector<TReadBlock> BlocksOfFiles(const std::vector<TFoundFile>& files) {
  std::vector<TReadBlock> blocks;
  for (const TFoundFile& f : files)
    for (const TFileBlock& b : f.Blocks)
      if (b.State != TBlockState::bsMissing) blocks.push_back(b.Read);
  return blocks;
}

TEST_P(DamagedSignal, EveryBlockReadBackExactAndGood) {
  const TDamageCase& c = GetParam();
  const TKCBinaryFile image = TestImage(Numbers);
  const auto raw = EncodeAt(image, TimingAtPosition(c.Timing), c.Volume);
  const TSignal x = c.Damage(ToFloat(raw), raw);
  // One file, whole and ok: the block after its file gap, numbered 05, is a later part
  // of it.
  const std::vector<TFoundFile> files = MergeFiles({{"band.wav", ReadAll(x, c.OutRate)}});
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].PartStarts, std::vector<std::size_t>{4});
  EXPECT_TRUE(files[0].Ok());
  ExpectExact(c, image, BlocksOfFiles(files));
}

INSTANTIATE_TEST_SUITE_P(Reader, DamagedSignal, testing::ValuesIn(DamageCases()),
                         [](const testing::TestParamInfo<TDamageCase>& info) {
                           std::string n = std::to_string(info.index) + "_" + info.param.Name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
