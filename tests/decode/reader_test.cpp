// SPDX-License-Identifier: MIT
// Reads the encoder's signals back into blocks and files after the damage a cassette, a
// deck and a sound card do: every block exact and good, in no file but its own.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "merge/tape_files.h"
#include "tests/common/tape_fixtures.h"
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

// ---------------------------------------------------------------------------------
// Short glitches at each place of a block: a click, a noise burst, a dropout with sharp
// edges. Each row says what it must give: every block exact, the one block mended by
// its sum, or mended by a second recording.

enum class TGlitchGives {
  ggExact,  // every block read exact and good
  ggSum,    // every block exact and good, the damaged one mended by its sum (or read clean)
  ggCopy    // alone the damaged block is there (good or not); with a second copy the file is whole
};

// The damaged block: numbered 05, random data, after a file gap.
constexpr std::size_t GlitchBlock = 4;

// Seconds: where byte `byte` of block `block` begins (BlockBytesRead: where its last
// separator ends), as the encoder lays them out.
double ByteStart(const TKCBinaryFile& image, const TTapeTiming& t, std::size_t block, int byte) {
  std::vector<std::int64_t> starts;
  TapeSampleCount(image, t, &starts);
  std::int64_t at = starts[block] + std::int64_t{SyncWavesBefore(t, image, block)} * t.OneSamples + t.SepSamples;
  for (int i = 0; i < byte; ++i) {
    const std::uint8_t v = i < BlockSize ? image[block * BlockSize + static_cast<std::size_t>(i)] : DataSum(image, block);
    for (int bit = 0; bit < 8; ++bit) at += (v >> bit) & 1 ? t.OneSamples : t.ZeroSamples;
    at += t.SepSamples;
  }
  return static_cast<double>(at) / Rate;
}

// The places of a block a glitch is put at, each in seconds for a timing.
struct TGlitchPlace {
  std::string Name;
  std::function<double(const TKCBinaryFile&, const TTapeTiming&)> At;
};

std::vector<TGlitchPlace> GlitchPlaces() {
  auto middle = [](int byte) {
    return [byte](const TKCBinaryFile& image, const TTapeTiming& t) {
      return (ByteStart(image, t, GlitchBlock, byte) + ByteStart(image, t, GlitchBlock, byte + 1)) / 2;
    };
  };
  return {
      {"lead-in", [](const TKCBinaryFile&, const TTapeTiming& t) { return t.LeadInWaves / 2.0 * t.OneSamples / Rate; }},
      {"sync run", [](const TKCBinaryFile& image, const TTapeTiming& t) {
         return ByteStart(image, t, GlitchBlock, 0) - (t.SepSamples + 50.0 * t.OneSamples) / Rate;
       }},
      {"separator before the bytes", [](const TKCBinaryFile& image, const TTapeTiming& t) {
         return ByteStart(image, t, GlitchBlock, 0) - t.SepSamples / 2.0 / Rate;
       }},
      {"separator after byte 60", [](const TKCBinaryFile& image, const TTapeTiming& t) {
         return ByteStart(image, t, GlitchBlock, 61) - t.SepSamples / 2.0 / Rate;
       }},
      {"block number", middle(0)},
      // A sharp dropout's fall 2 ms into the number byte (a 10 ms one is centred 5 ms on).
      {"block number at a dropout's fall", [](const TKCBinaryFile& image, const TTapeTiming& t) {
         return ByteStart(image, t, GlitchBlock, 0) + 0.007;
       }},
      {"data", middle(64)},
      {"sum", middle(BlockSize)},
  };
}

struct TGlitchCase {
  std::string Name;
  int Timing;
  // The glitch at a place (seconds) of the recording at Rate.
  std::function<TSignal(TSignal, double)> Glitch;
  double At;
  TGlitchGives Gives;
};

void PrintTo(const TGlitchCase& c, std::ostream* os) { *os << c.Name; }

TSignal ClickAt(TSignal x, double at) { return Click(std::move(x), Rate, at, 0.5, 0.9); }
TSignal BurstAt(TSignal x, double at) { return Burst(std::move(x), Rate, at, 4, 0, 3); }
TSignal SharpDropoutAt(TSignal x, double at) { return Dropout(std::move(x), Rate, at, 10, 30, 0.3); }

std::vector<TGlitchCase> GlitchCases() {
  struct TKind {
    const char* Name;
    TSignal (*Glitch)(TSignal, double);
  };
  const TKind kinds[] = {{"click 0.5 ms", ClickAt}, {"burst 4 ms", BurstAt}, {"sharp dropout 30 dB 10 ms", SharpDropoutAt}};
  const TKCBinaryFile image = TestImage(Numbers);
  std::vector<TGlitchCase> cases;
  for (int timing : {0, 1}) {
    const TTapeTiming& t = TimingOf(TimingAtPosition(timing));
    for (const TKind& k : kinds)
      for (const TGlitchPlace& p : GlitchPlaces()) {
        // Outside the bytes nothing may be lost; a byte of the data or the sum is mended
        // by the sum; the number (also where the separator before it is hit) is outside
        // the sum: a second copy mends it. So too where a burst covers three of the
        // Turbo's short bytes: the middle one is lost whole, and the sum alone is no
        // evidence for it.
        // A sharp dropout around the number costs nothing, also where its fall lies in
        // the number byte.
        const bool number = p.Name.starts_with("block number") || p.Name == "separator before the bytes";
        const bool threeBytes = k.Glitch == BurstAt && timing == 1 && p.Name == "data";
        const TGlitchGives gives = p.Name == "lead-in" || p.Name == "sync run"  ? TGlitchGives::ggExact
                                   : number && k.Glitch == SharpDropoutAt       ? TGlitchGives::ggSum
                                   : number || threeBytes                       ? TGlitchGives::ggCopy
                                                                                : TGlitchGives::ggSum;
        cases.push_back({std::string(k.Name) + " in the " + p.Name + " timing " + std::to_string(timing), timing, k.Glitch,
                         p.At(image, t), gives});
      }
  }
  return cases;
}

class GlitchInBlock : public testing::TestWithParam<TGlitchCase> {};

// The blocks of one recording, merged alone and with a second copy whose damage (the
// same glitch in the data of block 2) lies elsewhere.
void ExpectGlitchGives(const std::vector<TReadBlock>& alone, const std::vector<TReadBlock>& second, TGlitchGives gives) {
  const TKCBinaryFile image = TestImage(Numbers);
  // Nothing vanishes, nothing good is wrong.
  ASSERT_EQ(alone.size(), Numbers.size());
  for (std::size_t i = 0; i < alone.size(); ++i) {
    SCOPED_TRACE("block " + std::to_string(i));
    const TReadBlock& b = alone[i];
    if (b.Good()) {
      EXPECT_TRUE(std::equal(b.Bytes.begin(), b.Bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(i * BlockSize)));
    }
    if (gives != TGlitchGives::ggCopy || i != GlitchBlock) {
      EXPECT_TRUE(b.Good());
    }
    if (gives == TGlitchGives::ggExact) {
      EXPECT_TRUE(b.Framed);
    }
  }
  if (gives != TGlitchGives::ggCopy) return;
  const std::vector<TFoundFile> files = MergeFiles({{"eins.wav", alone}, {"zwei.wav", second}});
  ASSERT_GE(files.size(), 1u);
  EXPECT_TRUE(files[0].Ok());
  std::vector<TReadBlock> blocks;
  for (const TFileBlock& b : files[0].Blocks) blocks.push_back(b.Read);
  ASSERT_EQ(blocks.size(), Numbers.size());
  for (std::size_t i = 0; i < blocks.size(); ++i)
    EXPECT_TRUE(std::equal(blocks[i].Bytes.begin(), blocks[i].Bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(i * BlockSize))) << i;
  // The bad copy may stand apart where its number was hit (until its place gives it);
  // nothing else does.
  for (std::size_t k = 1; k < files.size(); ++k)
    for (const TFileBlock& b : files[k].Blocks) EXPECT_NE(b.State, TBlockState::bsGood);
}

TEST_P(GlitchInBlock, CostsAtMostWhatTheSumOrASecondCopyMends) {
  const TGlitchCase& c = GetParam();
  const TKCBinaryFile image = TestImage(Numbers);
  const TTimingId timing = TimingAtPosition(c.Timing);
  const TSignal clean = ToFloat(EncodeAt(image, timing, 4));
  const TTapeTiming& t = TimingOf(timing);
  const double elsewhere = (ByteStart(image, t, 2, 40) + ByteStart(image, t, 2, 41)) / 2;
  ExpectGlitchGives(ReadAll(c.Glitch(clean, c.At), Rate), ReadAll(c.Glitch(clean, elsewhere), Rate), c.Gives);
}

INSTANTIATE_TEST_SUITE_P(Reader, GlitchInBlock, testing::ValuesIn(GlitchCases()),
                         [](const testing::TestParamInfo<TGlitchCase>& info) {
                           std::string n = std::to_string(info.index) + "_" + info.param.Name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// A slip: a separator lost whole (its wave gone, as a burst may swallow it). The bytes
// after it keep their places, and the two bytes at the slip are mended by the sum.
TEST(SlipInTheBytes, KeepsTheBytesAfterItInPlaceAndIsMendedByTheSum) {
  const TKCBinaryFile image = TestImage(Numbers);
  for (int timing : {0, 1}) {
    const TTapeTiming& t = TimingOf(TimingAtPosition(timing));
    const auto raw = EncodeAt(image, t.Id, 4);
    const auto waves = WaveStarts(raw);
    // The wave that begins at second `at`: the separator after byte 60, and the one
    // before the sum.
    auto waveAt = [&](double at) {
      return static_cast<std::size_t>(std::lower_bound(waves.begin(), waves.end(), static_cast<std::size_t>(std::lround(at * Rate))) - waves.begin());
    };
    const std::size_t sep = waveAt(ByteStart(image, t, GlitchBlock, 61) - t.SepSamples / Rate);
    for (const std::size_t lost : {sep, waveAt(ByteStart(image, t, GlitchBlock, BlockSize) - t.SepSamples / Rate)}) {
      SCOPED_TRACE(testing::Message() << "wave " << lost << " timing " << timing);
      std::vector<std::uint8_t> s(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(waves[lost]));
      s.insert(s.end(), raw.begin() + static_cast<std::ptrdiff_t>(waves[lost + 1]), raw.end());
      const auto blocks = ReadAll(ToFloat(s), Rate);
      ASSERT_EQ(blocks.size(), Numbers.size());
      for (std::size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE("block " + std::to_string(i));
        EXPECT_TRUE(blocks[i].Good());
        EXPECT_TRUE(std::equal(blocks[i].Bytes.begin(), blocks[i].Bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(i * BlockSize)));
        EXPECT_EQ(blocks[i].Repaired, i == GlitchBlock);
      }
    }
  }
}

// One click, at every place of one block in turn (the middle of each byte, each
// separator): the block never vanishes and is never good but wrong; with a second
// recording, clicked half a block away, it is whole.
TEST(ClickAtEveryPlaceOfABlock, CostsNoBlockThatASecondCopyDoesNotMend) {
  const TKCBinaryFile image = McImage("KNACKEN.COM", 2 * BlockDataSize);
  const TTapeTiming& t = TimingOf(TTimingId::tiZ9001);
  TSignal clean = ToFloat(EncodeAt(image, t.Id, 4));
  // The lead-in's last half second is enough to lock on.
  const double cut = t.LeadInWaves * static_cast<double>(t.OneSamples) / Rate - 0.5;
  clean.erase(clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(cut * Rate));
  std::vector<double> places;
  for (int byte = 0; byte < BlockBytesRead; ++byte) {
    places.push_back(ByteStart(image, t, 1, byte) - t.SepSamples / 2.0 / Rate);
    places.push_back((ByteStart(image, t, 1, byte) + ByteStart(image, t, 1, byte + 1)) / 2);
  }
  std::vector<std::vector<TReadBlock>> read;
  int mendedAlone = 0;
  for (double at : places) {
    read.push_back(ReadAll(Click(clean, Rate, at - cut, 0.5, 0.9), Rate));
    ASSERT_EQ(read.back().size(), 3u) << at;
    const TReadBlock& b = read.back()[1];
    if (b.Good()) {
      EXPECT_TRUE(std::equal(b.Bytes.begin(), b.Bytes.end(), image.begin() + BlockSize)) << at;
      ++mendedAlone;
    }
  }
  // Most are mended by their sum alone (the figures are in bench/README.md).
  EXPECT_GT(mendedAlone, static_cast<int>(places.size()) * 3 / 4);
  for (std::size_t k = 0; k < places.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "at " << places[k]);
    const std::vector<TFoundFile> files =
        MergeFiles({{"eins.wav", read[k]}, {"zwei.wav", read[(k + places.size() / 2) % places.size()]}});
    ASSERT_GE(files.size(), 1u);
    EXPECT_TRUE(files[0].Ok());
    ASSERT_EQ(files[0].Blocks.size(), 3u);
    EXPECT_TRUE(std::equal(files[0].Blocks[1].Read.Bytes.begin(), files[0].Blocks[1].Read.Bytes.end(), image.begin() + BlockSize));
  }
}

}  // namespace

// Sharp dropouts in the data whose fall takes a crossing: the pairing of half waves is
// left one half off (paired anew where the next half makes a clear wave), or a wave goes
// into the separator beside it (the bits on the other side keep their places); or each
// reading path loses the block at a slightly other place under the fall, and no copy
// alone leaves the sum few enough values, but what the copies know together (a byte one
// read clearly, the bits each read at their places) does (the rows from byte 0). The
// block costs at most what the sum mends. Places: milliseconds past the start of byte
// Byte of the damaged block.
TEST(SharpDropoutThatTakesACrossing, CostsNoBlock) {
  const TKCBinaryFile image = TestImage(Numbers);
  const struct {
    int Timing;
    int Byte;
    double Ms;
  } rows[] = {{0, 60, 5.0},  {0, 60, 11.4}, {0, 60, 22.8}, {0, 60, 30.0}, {1, 60, 4.2},  {1, 60, 4.8},
              {1, 60, 15.8}, {0, 0, 261.8}, {0, 0, 394.8}, {0, 0, 411.6}, {0, 0, 490.0}, {1, 0, 331.8},
              {1, 0, 461.3}, {1, 0, 478.1}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "timing " << r.Timing << ", " << r.Ms << " ms past byte " << r.Byte);
    const TTapeTiming& t = TimingOf(TimingAtPosition(r.Timing));
    const TSignal clean = ToFloat(EncodeAt(image, t.Id, 4));
    const auto blocks = ReadAll(SharpDropoutAt(clean, ByteStart(image, t, GlitchBlock, r.Byte) + r.Ms / 1000), Rate);
    ExpectGlitchGives(blocks, blocks, TGlitchGives::ggSum);
  }
}

// A sharp dropout of 30 dB moved across a whole block, from its sync run's last
// milliseconds to past its sum, in steps that land anywhere in a wave: read from one
// recording alone, every block is there, good and exact (the number byte, outside the
// sum, from the block's place where its fall took it), as the machine itself reads them.
TEST(SharpDropoutMovedAcrossABlock, CostsNoBlockAlone) {
  const TKCBinaryFile image = TestImage(Numbers);
  const struct {
    int Timing;
    double Ms;    // the dropout's length
    double Step;  // ms between two places
  } rows[] = {{0, 10, 3.7}, {1, 10, 2.9}, {0, 3, 6.1}, {1, 3, 4.3}};
  for (const auto& r : rows) {
    const TTapeTiming& t = TimingOf(TimingAtPosition(r.Timing));
    const TSignal clean = ToFloat(EncodeAt(image, t.Id, 4));
    const double from = ByteStart(image, t, GlitchBlock, 0) - 0.012, to = ByteStart(image, t, GlitchBlock, BlockBytesRead);
    std::vector<double> lost;
    for (double at = from; at < to; at += r.Step / 1000) {
      std::vector<TReadBlock> blocks = ReadAll(Dropout(clean, Rate, at, r.Ms, 30, 0.3), Rate);
      NumberFromPlace(blocks);
      bool whole = blocks.size() == Numbers.size();
      for (std::size_t i = 0; whole && i < blocks.size(); ++i)
        whole = blocks[i].Good() && blocks[i].Number() == Numbers[i] &&
                std::equal(blocks[i].Bytes.begin(), blocks[i].Bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(i * BlockSize));
      if (!whole) lost.push_back(std::round((at - from) * 1e4) / 10 - 12);
    }
    EXPECT_TRUE(lost.empty()) << "timing " << r.Timing << ", " << r.Ms << " ms: " << lost.size()
                              << " places cost a block, the first " << (lost.empty() ? 0 : lost[0])
                              << " ms from the block's bytes";
  }
}

// A sharp dropout whose fall lies in the number byte of a file's header block, after
// the lead-in and after the end of the file before: the number follows from the file's
// numbering (the block after it), and the block holds a header. Two MC files (numbered
// from 0, the header after a 0xFF and its file gap) and two BASIC files (numbered from
// 1); places: milliseconds of the fall into the number byte (at 3 ms the fall takes a
// bit of the BASIC header's first data byte as well: a second copy mends that).
TEST(SharpDropoutInAHeaderBlocksNumber, TakesTheNumberTheFileGives) {
  const TKCBinaryFile files[][2] = {{McImage("ERSTE.COM", 2 * BlockDataSize), McImage("ZWEITE.COM", 2 * BlockDataSize, 9)},
                                    {BasicImage("ERSTES", 300), BasicImage("ZWEITES", 300)}};
  for (const auto& pair : files) {
    TKCBinaryFile image = pair[0];
    image.insert(image.end(), pair[1].begin(), pair[1].end());
    const std::size_t blocksEach = pair[0].size() / BlockSize;
    for (int timing : {0, 1})
      for (const std::size_t header : {std::size_t{0}, blocksEach})
        for (const double fall : {1.0, 2.0}) {
          // Two BASIC files end to end here have a mere block gap between them (there
          // is no 0xFF): by its place the second header begins no file.
          if (header > 0 && image[0] == 1) continue;
          SCOPED_TRACE(testing::Message() << "first block " << static_cast<int>(image[0]) << ", timing " << timing
                                          << ", header block " << header << ", fall " << fall << " ms");
          const TTapeTiming& t = TimingOf(TimingAtPosition(timing));
          const TSignal clean = ToFloat(EncodeAt(image, t.Id, 4));
          const auto blocks = ReadAll(SharpDropoutAt(clean, ByteStart(image, t, header, 0) + (fall + 5) / 1000), Rate);
          const std::vector<TFoundFile> found = MergeFiles({{"eins.wav", blocks}});
          ASSERT_EQ(found.size(), 2u);
          for (std::size_t f = 0; f < found.size(); ++f) {
            EXPECT_TRUE(found[f].Ok()) << f;
            ASSERT_EQ(found[f].Blocks.size(), blocksEach);
            for (std::size_t i = 0; i < blocksEach; ++i)
              EXPECT_TRUE(std::equal(found[f].Blocks[i].Read.Bytes.begin(), found[f].Blocks[i].Read.Bytes.end(),
                                     image.begin() + static_cast<std::ptrdiff_t>((f * blocksEach + i) * BlockSize)))
                  << f << " " << i;
          }
        }
  }
}

