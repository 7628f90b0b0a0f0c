// SPDX-License-Identifier: MIT
// Share of blocks the reader recovers (good and exact) as white noise rises and as the
// speed error grows, for both wave lengths at 44.1 kHz, also behind a deck's band
// (second-order high-pass at 200 Hz, low-pass at 4.5 kHz): prints Markdown tables. And
// how often a block mended by its sum is wrong: over every curve, and over tapes made to
// need mending (`decode_recovery repair TAPES` runs that part alone; `decode_recovery
// worn` the worn-tape curves alone). And short glitches: clicks, noise bursts, sharp
// dropouts (`decode_recovery glitches` runs them alone; every run ends with them);
// `decode_recovery dropouts DB MS [SEED]` tells where sharp dropouts still cost a block;
// `decode_recovery headers` what a sharp dropout at the start of a header block costs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "decode/band_filter.h"
#include "decode/block_assembler.h"
#include "decode/half_waves.h"
#include "merge/tape_files.h"
#include "tests/common/tape_fixtures.h"
#include "tests/decode/decode_test_util.h"

using namespace bandlauf;

namespace {

constexpr double Rate = 44100;
constexpr int Blocks = 40;

struct TSample {
  TTimingId Timing = TTimingId::tiZ9001;
  TKCBinaryFile Image;
  std::vector<std::uint8_t> Samples;  // the encoder's, at 22050 Hz
  damage::TSignal Signal;             // the same as floats
  std::vector<double> Middles;        // seconds: the middle of each block's bytes
};

TSample MakeTape(TTimingId timing) {
  std::vector<std::uint8_t> numbers;
  for (int i = 0; i < Blocks; ++i) numbers.push_back(static_cast<std::uint8_t>(i + 3));
  TSample t;
  t.Timing = timing;
  t.Image = TestImage(numbers, 3);
  t.Samples = EncodeAt(t.Image, timing, 4);
  t.Signal = damage::ToFloat(t.Samples);
  const TTapeTiming& tt = TimingOf(timing);
  std::vector<std::int64_t> starts;
  TapeSampleCount(t.Image, tt, &starts);
  starts.push_back(static_cast<std::int64_t>(t.Samples.size()));
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
    const std::int64_t sync = (k == 0 ? tt.LeadInWaves : tt.BlockGapWaves) * std::int64_t{tt.OneSamples};
    t.Middles.push_back(static_cast<double>(starts[k] + sync + starts[k + 1]) / 2 / SampleRate);
  }
  return t;
}

// Blocks read, and what became of them.
struct TTally {
  long Blocks = 0;   // written on the tapes
  long Good = 0;     // read good and exact
  long Repaired = 0;  // of them mended by their sum
  long WrongRepaired = 0;  // mended, and not what was written
  long GoodWrong = 0;      // good (mended or not), and not what was written
  long Disputed = 0;       // good, but another reading path read it good with other bytes
};

TTally CurvesTally;

// Counts the blocks of image read from blocks into tally; numbered from first on.
void Count(const TKCBinaryFile& image, int blocks, std::uint8_t first, std::vector<TReadBlock> read, TTally& tally) {
  tally.Blocks += blocks;
  // As the files see them: a block whose number its place gives takes it.
  NumberFromPlace(read);
  for (const TReadBlock& b : read) {
    if (!b.Good()) continue;
    // The report calls it disputed, not good: the file is not in order.
    if (b.PathsDiffer) {
      ++tally.Disputed;
      continue;
    }
    const auto i = static_cast<std::size_t>(static_cast<std::uint8_t>(b.Number() - first));
    const bool exact = i < static_cast<std::size_t>(blocks) &&
                       std::equal(b.Bytes.begin(), b.Bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(i * BlockSize)) &&
                       b.SumRead == DataSum(image, i);
    tally.Good += exact ? 1 : 0;
    tally.GoodWrong += exact ? 0 : 1;
    tally.Repaired += b.Repaired ? 1 : 0;
    tally.WrongRepaired += b.Repaired && !exact ? 1 : 0;
  }
}

double Recovered(const TSample& t, const damage::TSignal& x) {
  TTally tally;
  Count(t.Image, Blocks, 3, ReadAll(x, Rate), tally);
  CurvesTally.Blocks += tally.Blocks;
  CurvesTally.Good += tally.Good;
  CurvesTally.Repaired += tally.Repaired;
  CurvesTally.WrongRepaired += tally.WrongRepaired;
  CurvesTally.GoodWrong += tally.GoodWrong;
  CurvesTally.Disputed += tally.Disputed;
  return 100.0 * static_cast<double>(tally.Good) / Blocks;
}

// A row's counts; label is the first cell (empty: the caller printed the first cells).
void PrintTally(const char* label, const TTally& t) {
  if (*label) std::printf("| %s ", label);
  std::printf("| %ld | %ld | %ld | %ld | %ld | %ld |\n", t.Blocks, t.Good, t.Repaired, t.WrongRepaired, t.GoodWrong,
              t.Disputed);
}

// Where a flaw moves a wave at most, as a share of the way from the boundary to either
// kind: up to FlawBeyond past the boundary (read as the other kind, wrong) and up to
// FlawShort short of it (read right, doubtful or not). `decode_recovery repair TAPES
// BEYOND` sets the first: the larger, the more wrong bits look sure.
double FlawBeyond = 0.1;
constexpr double FlawShort = 0.5;

// Tapes made to need mending: each of RepairBlocks random blocks (a new image per tape),
// both wave lengths, with damage that moves single waves towards a boundary: white noise
// (a wideband SNR from 5 to 9 dB), every wave stretched by its own random factor, or both
// behind a deck's band; and flaws: in every block one to three bit waves of the data
// and the sum drawn towards the other kind of bit, to anywhere from FlawShort short of
// the boundary to FlawBeyond beyond it, with noise at 20 dB. Each tape its own seed. The block number is left alone: the sum
// does not cover it.
constexpr int RepairBlocks = 60;

std::vector<damage::TStretch> Flaws(const TSample& t, unsigned seed) {
  const TTapeTiming& tt = TimingOf(t.Timing);
  std::vector<std::int64_t> starts;
  TapeSampleCount(t.Image, tt, &starts);
  // On a log scale: the 0 bit's length relative to the 1 bit's, and half of it, the way
  // from either kind to the boundary between them.
  const double zero = std::log(static_cast<double>(tt.ZeroSamples) / tt.OneSamples);
  const double half = -zero / 2;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> beyond(-FlawShort, FlawBeyond);
  std::vector<damage::TStretch> spans;
  for (std::size_t k = 0; k < static_cast<std::size_t>(RepairBlocks); ++k) {
    const int count = 1 + static_cast<int>(rng() % 3);
    std::set<int> places;  // bit waves of the data bytes and the sum
    while (static_cast<int>(places.size()) < count) places.insert(8 + static_cast<int>(rng() % ((BlockBytesRead - 1) * 8)));
    std::int64_t at = starts[k] + SyncWavesBefore(tt, t.Image, k) * tt.OneSamples + tt.SepSamples;
    for (int i = 0; i < BlockBytesRead; ++i) {
      const std::uint8_t v = i < BlockSize ? t.Image[k * BlockSize + static_cast<std::size_t>(i)] : DataSum(t.Image, k);
      for (int w = 0; w < 8; ++w) {
        const bool one = (v >> w) & 1;
        const std::int64_t len = one ? tt.OneSamples : tt.ZeroSamples;
        // Towards the other kind, to the boundary and a share of the way on (or short of it).
        if (places.count(i * 8 + w))
          spans.push_back({static_cast<std::size_t>(at), static_cast<std::size_t>(at + len),
                           std::exp((one ? -1 : 1) * half * (1 + beyond(rng)))});
        at += len;
      }
      at += tt.SepSamples;
    }
  }
  return spans;
}

void RepairRun(int tapes) {
  struct TKind {
    const char* Label;
    std::function<damage::TSignal(const TSample&, const std::vector<std::size_t>&, unsigned)> Make;
  };
  const TKind kinds[] = {
      {"flaws, noise 20 dB", [](const TSample& t, const std::vector<std::size_t>&, unsigned seed) {
         return damage::Noise(damage::Resample(damage::Stretch(t.Signal, Flaws(t, seed)), SampleRate, Rate), 20, seed);
       }},
      {"noise 5-9 dB", [](const TSample& t, const std::vector<std::size_t>&, unsigned seed) {
         return damage::Noise(damage::Resample(t.Signal, SampleRate, Rate), 5 + seed % 5, seed);
       }},
      {"wave jitter 18-26 %", [](const TSample& t, const std::vector<std::size_t>& waves, unsigned seed) {
         return damage::Resample(damage::Jitter(t.Signal, waves, 0.18 + 0.02 * (seed % 5), seed), SampleRate, Rate);
       }},
      {"deck band, jitter 12 %, noise 12-16 dB", [](const TSample& t, const std::vector<std::size_t>& waves, unsigned seed) {
         auto x = damage::Resample(damage::Jitter(t.Signal, waves, 0.12, seed), SampleRate, Rate);
         return damage::Noise(damage::BandPass(std::move(x), Rate, 200, 4500), 12 + seed % 5, seed);
       }},
  };
  std::printf("\n| damage (tapes of %d blocks, both timings) | tapes | blocks | good and exact | repaired | wrong repairs | good but wrong | paths disagree |\n",
              RepairBlocks);
  std::printf("|---|---|---|---|---|---|---|---|\n");
  TTally all;
  for (const TKind& kind : kinds) {
    TTally tally;
    // The flaws are what repair is for; the other kinds on a tenth as many tapes.
    const int count = &kind == kinds ? tapes : std::max(1, tapes / 10);
    for (int n = 0; n < count; ++n) {
      const auto seed = static_cast<unsigned>(1000 + n);
      const TTimingId timing = n % 2 == 0 ? TTimingId::tiZ9001 : TTimingId::tiTurbo;
      std::vector<std::uint8_t> numbers;
      for (int i = 0; i < RepairBlocks; ++i) numbers.push_back(static_cast<std::uint8_t>(i + 3));
      TSample t;
      t.Timing = timing;
      t.Image = TestImage(numbers, seed);
      t.Samples = EncodeAt(t.Image, timing, 4);
      t.Signal = damage::ToFloat(t.Samples);
      Count(t.Image, RepairBlocks, 3, ReadAll(kind.Make(t, damage::WaveStarts(t.Samples), seed), Rate), tally);
    }
    if (&kind == kinds)
      std::printf("| %s, %.2f beyond | %d ", kind.Label, FlawBeyond, count);
    else
      std::printf("| %s | %d ", kind.Label, count);
    PrintTally("", tally);
    all.Blocks += tally.Blocks;
    all.Good += tally.Good;
    all.Repaired += tally.Repaired;
    all.WrongRepaired += tally.WrongRepaired;
    all.GoodWrong += tally.GoodWrong;
    all.Disputed += tally.Disputed;
    std::fflush(stdout);
  }
  std::printf("| all | ");
  PrintTally("", all);
}

}  // namespace

// Each damage with its strength, for both wave lengths, as one table row each.
void Curve(const char* title, const std::vector<std::pair<std::string, std::function<damage::TSignal(const TSample&)>>>& rows,
           const TSample (&tapes)[2]) {
  std::printf("\n| %s | Z9001 | Z9001-Turbo (2x) |\n|---|---|---|\n", title);
  for (const auto& [label, make] : rows) {
    std::printf("| %s |", label.c_str());
    for (const TSample& t : tapes) std::printf(" %.0f %% |", Recovered(t, make(t)));
    std::printf("\n");
  }
}

// The worn-tape curves: a soft dropout inside every block (depth and length), the
// 0-bit wave under an azimuth null, lopsided halves, hum with harmonics.
void WornTapeCurves(const TSample (&tapes)[2]) {
  std::vector<std::pair<std::string, std::function<damage::TSignal(const TSample&)>>> rows;
  for (const double ms : {5.0, 30.0, 80.0})
    for (const double db : {20.0, 25.0, 30.0, 35.0})
      rows.push_back({std::to_string(static_cast<int>(db)) + " dB, " + std::to_string(static_cast<int>(ms)) + " ms",
                      [=](const TSample& t) {
                        auto x = damage::Resample(t.Signal, SampleRate, Rate);
                        for (double at : t.Middles) x = damage::Dropout(std::move(x), Rate, at, ms, db);
                        return x;
                      }});
  Curve("dropout in every block", rows, tapes);
  rows.clear();
  for (const double db : {6.0, 9.0, 12.0, 15.0, 18.0, 21.0})
    rows.push_back({"0-bit " + std::to_string(static_cast<int>(db)) + " dB under", [=](const TSample& t) {
                      const TTapeTiming& tt = TimingOf(t.Timing);
                      const double zeroHz = SampleRate / tt.ZeroSamples, oneHz = SampleRate / tt.OneSamples;
                      const auto delay = static_cast<std::size_t>(std::lround(Rate / zeroHz / 2));  // a null at the 0-bit's frequency
                      return damage::Azimuth(damage::Resample(t.Signal, SampleRate, Rate), delay, Rate, oneHz, zeroHz, db);
                    }});
  Curve("azimuth null", rows, tapes);
  rows.clear();
  for (const double share : {0.5, 0.45, 0.4, 0.35})
    rows.push_back({std::to_string(static_cast<int>(std::lround(share * 100))) + " : " +
                        std::to_string(static_cast<int>(std::lround((1 - share) * 100))),
                    [=](const TSample& t) {
                      return damage::BandPass(damage::Lopsided(t.Samples, SampleRate, Rate, share), Rate, 0, 6000);
                    }});
  Curve("halves", rows, tapes);
  rows.clear();
  for (const double db : {-12.0, -6.0, 0.0, 6.0})
    rows.push_back({"hum " + std::to_string(static_cast<int>(db)) + " dB", [=](const TSample& t) {
                      return damage::Hum(damage::Resample(t.Signal, SampleRate, Rate), Rate, db);
                    }});
  Curve("50/150/250 Hz hum against the signal's RMS", rows, tapes);
}

// Places for glitches: one every `every` seconds on average (from half to one and a half
// times that apart), from the lead-in's last second to the tape's end; a fixed seed.
std::vector<double> GlitchPlaces(const TSample& t, double every, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> gap(0.5 * every, 1.5 * every);
  const double end = static_cast<double>(t.Samples.size()) / SampleRate;
  std::vector<double> places;
  for (double at = t.Middles.front() - 1 + gap(rng); at < end; at += gap(rng)) places.push_back(at);
  return places;
}

// The short-glitch curves: clicks (0.2 to 0.8 ms near full scale, either sign) by how
// many a second; noise bursts as strong as the signal by their length, one every 2 s;
// dropouts with sharp edges (0.3 ms) by depth and length, one every 2.5 s.
void GlitchCurves(const TSample (&tapes)[2]) {
  std::vector<std::pair<std::string, std::function<damage::TSignal(const TSample&)>>> rows;
  for (const double perSecond : {0.25, 0.5, 1.0, 2.0, 4.0})
    rows.push_back({std::to_string(perSecond).substr(0, 4) + " a second", [=](const TSample& t) {
                      auto x = damage::Resample(t.Signal, SampleRate, Rate);
                      std::mt19937 rng(29);
                      std::uniform_real_distribution<double> ms(0.2, 0.8);
                      for (double at : GlitchPlaces(t, 1 / perSecond, 31))
                        x = damage::Click(std::move(x), Rate, at, ms(rng), rng() % 2 ? 0.9 : -0.9);
                      return x;
                    }});
  Curve("clicks", rows, tapes);
  rows.clear();
  for (const double ms : {1.0, 2.0, 3.0, 4.0, 5.0, 8.0})
    rows.push_back({std::to_string(static_cast<int>(ms)) + " ms", [=](const TSample& t) {
                      auto x = damage::Resample(t.Signal, SampleRate, Rate);
                      unsigned seed = 37;
                      for (double at : GlitchPlaces(t, 2, 41)) x = damage::Burst(std::move(x), Rate, at, ms, 0, ++seed);
                      return x;
                    }});
  Curve("noise burst, one every 2 s", rows, tapes);
  rows.clear();
  for (const double db : {20.0, 30.0, 40.0})
    for (const double ms : {3.0, 5.0, 8.0, 10.0, 20.0})
      rows.push_back({std::to_string(static_cast<int>(db)) + " dB, " + std::to_string(static_cast<int>(ms)) + " ms",
                      [=](const TSample& t) {
                        auto x = damage::Resample(t.Signal, SampleRate, Rate);
                        for (double at : GlitchPlaces(t, 2.5, 43)) x = damage::Dropout(std::move(x), Rate, at, ms, db, 0.3);
                        return x;
                      }});
  Curve("sharp dropout (edges 0.3 ms), one every 2.5 s", rows, tapes);
}

// The blocks one reading path alone reads from x: the band filter, a detector of the
// path's tuning (reading every `every`-th sample), the block assembler. Where dumpFrom
// (seconds) is not 0, the half waves and the conditioned samples of the 12 ms from there
// are printed as well.
std::vector<TReadBlock> ReadPath(const damage::TSignal& x, const TDetectorTuning& tuning, int every, bool keepsDc,
                                 double dumpFrom = 0) {
  TBandFilter filter(Rate, 0, every);
  std::vector<float> thinned, withDc;
  std::vector<std::size_t> damaged;
  filter.Process(x.data(), x.size(), thinned, damaged, &withDc);
  if (keepsDc) thinned = withDc;
  THalfWaveDetector detector(Rate / every, tuning);
  std::vector<THalfWave> halves;
  detector.Push(thinned.data(), thinned.size(), {}, halves);
  if (dumpFrom > 0) {
    for (const THalfWave& h : halves)
      if (h.End * every / Rate > dumpFrom && h.End * every / Rate < dumpFrom + 0.012)
        std::printf("      %.3f ms: %.1f%s\n", (h.End * every / Rate - dumpFrom) * 1000, h.Length * every, h.Gap ? " gap" : "");
    for (std::size_t i = static_cast<std::size_t>(dumpFrom * Rate / every); i < static_cast<std::size_t>((dumpFrom + 0.012) * Rate / every); ++i)
      std::printf("%s%.3f", i % 20 ? " " : "\n        ", thinned[i]);
    std::printf("\n");
  }
  TBlockAssembler assembler(Rate / every, 0);
  std::vector<TReadBlock> blocks;
  for (const THalfWave& h : halves) assembler.Feed(h, blocks);
  assembler.Finish(blocks);
  return blocks;
}

// Where each byte of each block begins on the tape, in seconds (the sum's too, and where
// the last byte's separator ends).
std::vector<std::vector<double>> BytePlaces(const TSample& t) {
  const TTapeTiming& tt = TimingOf(t.Timing);
  std::vector<std::int64_t> starts;
  TapeSampleCount(t.Image, tt, &starts);
  std::vector<std::vector<double>> places;
  for (std::size_t k = 0; k < static_cast<std::size_t>(Blocks); ++k) {
    std::int64_t at = starts[k] + SyncWavesBefore(tt, t.Image, k) * tt.OneSamples + tt.SepSamples;
    std::vector<double> bytes;
    for (int i = 0; i < BlockBytesRead; ++i) {
      bytes.push_back(static_cast<double>(at) / SampleRate);
      const std::uint8_t v = i < BlockSize ? t.Image[k * BlockSize + static_cast<std::size_t>(i)] : DataSum(t.Image, k);
      for (int w = 0; w < 8; ++w) at += (v >> w) & 1 ? tt.OneSamples : tt.ZeroSamples;
      at += tt.SepSamples;
    }
    bytes.push_back(static_cast<double>(at) / SampleRate);
    places.push_back(std::move(bytes));
  }
  return places;
}

// `decode_recovery dropouts DB MS [SEED]`: the sharp-dropout curve's tapes at one depth
// and length (the places drawn with another seed where one is given); every block not
// read good and exact, with its fault and where the dropouts fell in it (the byte its
// middle fell into, and how far into it; -1: the sync run before the block), and what
// each reading path alone made of it: its copy, the bytes it got wrong, those that lost
// their framing, its doubtful waves. With DUMP=k in the environment, path k's half waves
// and samples from 2 ms before each such dropout are printed too.
struct TPathOfReader {
  TDetectorTuning Tuning;
  int Every;  // at 44.1 kHz
  bool KeepsDc = false;
};
constexpr TPathOfReader ReaderPaths[] = {{SteadyTuning, 2}, {QuickTuning, 2}, {CentredTuning, 2}, {ZeroLineTuning, 2, true}};

void DropoutPlaces(const TSample (&tapes)[2], double db, double ms, unsigned seed) {
  static const char* const faults[] = {"none", "sum", "wave", "cut"};
  for (const TSample& t : tapes) {
    auto x = damage::Resample(t.Signal, SampleRate, Rate);
    const std::vector<double> at = GlitchPlaces(t, 2.5, seed);
    for (double a : at) x = damage::Dropout(std::move(x), Rate, a, ms, db, 0.3);
    std::vector<TReadBlock> read = ReadAll(x, Rate);
    NumberFromPlace(read);
    const std::vector<std::vector<double>> places = BytePlaces(t);
    std::printf("%s, %.0f dB, %.0f ms:\n", TimingOf(t.Timing).Name, db, ms);
    int bad = 0;
    for (int k = 0; k < Blocks; ++k) {
      const std::vector<double>& p = places[static_cast<std::size_t>(k)];
      const double sync = static_cast<double>(SyncWavesBefore(TimingOf(t.Timing), t.Image, static_cast<std::size_t>(k))) *
                          TimingOf(t.Timing).OneSamples / SampleRate;
      const TReadBlock* found = nullptr;
      for (const TReadBlock& b : read)
        if (std::fabs(b.DataStart - p.front()) < 0.05) found = &b;
      const bool exact = found && found->Good() && found->Number() == k + 3 &&
                         std::equal(found->Bytes.begin(), found->Bytes.end(),
                                    t.Image.begin() + static_cast<std::ptrdiff_t>(k) * BlockSize);
      if (exact) continue;
      ++bad;
      std::printf("  block %d: %s", k + 3, !found ? "missing" : faults[static_cast<int>(found->FirstFault)]);
      if (found) std::printf(" at %+.1f ms into the bytes", (found->FaultAt - p.front()) * 1000);
      for (double a : at) {
        if (a < p.front() - sync || a > p.back()) continue;
        const auto byte = std::upper_bound(p.begin(), p.end(), a) - p.begin() - 1;
        std::printf("; dropout in byte %td, %.2f ms into it", byte, (a - (byte >= 0 ? p[static_cast<std::size_t>(byte)] : p.front())) * 1000);
      }
      std::printf("\n");
      const char* dump = std::getenv("DUMP");
      for (int path = 0; path < static_cast<int>(std::size(ReaderPaths)); ++path) {
        double dumpFrom = 0;
        for (double a : at)
          if (dump && path == std::atoi(dump) && a > p.front() - sync && a < p.back()) dumpFrom = a - ms / 2000 - 0.002;
        const TPathOfReader& kind = ReaderPaths[path];
        const std::vector<TReadBlock> own = ReadPath(x, kind.Tuning, kind.Every, kind.KeepsDc, dumpFrom);
        std::printf("    path %d:", path);
        for (const TReadBlock& b : own)
          if (b.End > p.front() - sync && b.DataStart < p.back())
            std::printf(" [%+.1f..%+.1f ms, %s at %+.1f ms%s%s]", (b.DataStart - p.front()) * 1000, (b.End - p.front()) * 1000,
                        faults[static_cast<int>(b.FirstFault)], (b.FaultAt - p.front()) * 1000, b.Good() ? ", good" : "",
                        b.Repaired ? ", mended" : "");
        for (const TReadBlock& b : own) {
          if (std::fabs(b.DataStart - p.front()) > 0.05) continue;
          std::printf("\n      wrong:");
          for (int i = 0; i < BlockBytesRead; ++i) {
            const std::uint8_t v = i < BlockSize ? t.Image[static_cast<std::size_t>(k * BlockSize + i)] : DataSum(t.Image, static_cast<std::size_t>(k));
            if (b.ByteRead(i) != v) std::printf(" %d (%02X for %02X, known %02X, ones %d)", i, b.ByteRead(i), v, b.KnownBits[static_cast<std::size_t>(i)], b.OnesByLength[static_cast<std::size_t>(i)]);
          }
          std::printf("; lost:");
          for (int i = 0; i < BlockBytesRead; ++i)
            if (b.WaveMargin(i, 0) < 0)
              std::printf(" %d (known %02X, ones %d)", i, b.KnownBits[static_cast<std::size_t>(i)], b.OnesByLength[static_cast<std::size_t>(i)]);
          std::printf("; doubtful:");
          for (int i = 0; i < BlockBytesRead; ++i)
            for (int w = 0; w < WavesPerByte; ++w)
              if (b.WaveMargin(i, w) >= 0 && b.WaveMargin(i, w) < 0.5) std::printf(" %d.%d", i, w);
        }
        std::printf("\n");
      }
    }
    std::printf("  %d of %d bad\n", bad, Blocks);
  }
}

// Ten MC files of 3 to 12 blocks, one after the other on one tape: what two worn copies
// of it are merged into.
TKCBinaryFile TenFiles() {
  TKCBinaryFile tape;
  for (int f = 0; f < 10; ++f) {
    const TKCBinaryFile file = McImage("DATEI" + std::to_string(f), static_cast<std::size_t>(2 + f) * BlockDataSize,
                                       static_cast<std::uint8_t>(f + 1));
    tape.insert(tape.end(), file.begin(), file.end());
  }
  return tape;
}

// Of the ten files, how many the merge of the two recordings gives complete, in order
// and exactly as written.
int FilesMergedOk(const TKCBinaryFile& tape, const damage::TSignal& a, const damage::TSignal& b) {
  const std::vector<TFoundFile> files = MergeFiles({{"eins.wav", ReadAll(a, Rate)}, {"zwei.wav", ReadAll(b, Rate)}});
  int ok = 0;
  std::size_t at = 0;  // the file's first block in the tape
  for (const TFoundFile& f : files) {
    bool exact = f.Ok() && (at + f.Blocks.size()) * BlockSize <= tape.size();
    for (std::size_t i = 0; exact && i < f.Blocks.size(); ++i)
      exact = std::equal(f.Blocks[i].Read.Bytes.begin(), f.Blocks[i].Read.Bytes.end(),
                         tape.begin() + static_cast<std::ptrdiff_t>((at + i) * BlockSize));
    ok += exact ? 1 : 0;
    at += f.Blocks.size();
  }
  return ok;
}

// Two recordings of the same ten files, each with its glitches at other places, merged:
// the files that come back complete and ok.
void MergedGlitches() {
  const TKCBinaryFile tape = TenFiles();
  struct TKind {
    const char* Label;
    std::function<damage::TSignal(damage::TSignal, double, std::mt19937&)> At;
    double Every;  // seconds between glitches on average
  };
  const TKind kinds[] = {
      {"clicks 0.2-0.8 ms, one every 1.5 s",
       [](damage::TSignal x, double at, std::mt19937& rng) {
         return damage::Click(std::move(x), Rate, at, std::uniform_real_distribution<double>(0.2, 0.8)(rng),
                              rng() % 2 ? 0.9 : -0.9);
       },
       1.5},
      {"noise bursts 2-5 ms, one every 2 s",
       [](damage::TSignal x, double at, std::mt19937& rng) {
         return damage::Burst(std::move(x), Rate, at, std::uniform_real_distribution<double>(2, 5)(rng), 0, rng());
       },
       2},
      {"sharp dropouts 30 dB 3-8 ms, one every 2.5 s",
       [](damage::TSignal x, double at, std::mt19937& rng) {
         return damage::Dropout(std::move(x), Rate, at, std::uniform_real_distribution<double>(3, 8)(rng), 30, 0.3);
       },
       2.5},
  };
  std::printf("\n| two recordings merged (10 files) | Z9001 | Z9001-Turbo (2x) |\n|---|---|---|\n");
  for (const TKind& kind : kinds) {
    std::printf("| %s |", kind.Label);
    for (const TTimingId timing : {TTimingId::tiZ9001, TTimingId::tiTurbo}) {
      const damage::TSignal clean = damage::Resample(damage::ToFloat(EncodeAt(tape, timing, 4)), SampleRate, Rate);
      const double seconds = static_cast<double>(clean.size()) / Rate;
      damage::TSignal copies[2] = {clean, clean};
      for (unsigned c = 0; c < 2; ++c) {
        std::mt19937 rng(51 + c);
        std::uniform_real_distribution<double> gap(0.5 * kind.Every, 1.5 * kind.Every);
        for (double at = 1 + gap(rng); at < seconds; at += gap(rng)) copies[c] = kind.At(std::move(copies[c]), at, rng);
      }
      std::printf(" %d of 10 |", FilesMergedOk(tape, copies[0], copies[1]));
    }
    std::printf("\n");
    std::fflush(stdout);
  }
}

// `decode_recovery headers`: a sharp dropout (30 dB, 10 ms, edges of 0.3 ms) at the start
// of a file's header block, its middle from 6 ms before to 12 ms after the block's first
// byte in steps of 0.25 ms (73 places), for the header after the lead-in and the one
// after the file gap behind a 0xFF; two MC files of 4 blocks, one recording read alone
// and split into files: how often the header block is missing, bad, or good and exact,
// and how often both files come back complete, ok and exact.
void HeaderDropouts() {
  const TKCBinaryFile first = McImage("ERSTE.COM", 2 * BlockDataSize), second = McImage("ZWEITE.COM", 2 * BlockDataSize, 9);
  TKCBinaryFile tape = first;
  tape.insert(tape.end(), second.begin(), second.end());
  const std::size_t each = first.size() / BlockSize;
  std::printf("| header block, dropout 30 dB 10 ms | places | missing | bad | good and exact | both files whole |\n|---|---|---|---|---|---|\n");
  for (const TTimingId timing : {TTimingId::tiZ9001, TTimingId::tiTurbo}) {
    const TTapeTiming& t = TimingOf(timing);
    const damage::TSignal clean = damage::Resample(damage::ToFloat(EncodeAt(tape, timing, 4)), SampleRate, Rate);
    std::vector<std::int64_t> starts;
    TapeSampleCount(tape, t, &starts);
    for (const std::size_t header : {std::size_t{0}, each}) {
      const double bytes = static_cast<double>(starts[header] + SyncWavesBefore(t, tape, header) * std::int64_t{t.OneSamples} + t.SepSamples) / SampleRate;
      int places = 0, missing = 0, bad = 0, good = 0, whole = 0;
      for (double ms = -6; ms <= 12.001; ms += 0.25) {
        ++places;
        const std::vector<TReadBlock> read = ReadAll(damage::Dropout(clean, Rate, bytes + ms / 1000, 10, 30, 0.3), Rate);
        std::vector<TReadBlock> placed = read;
        NumberFromPlace(placed);
        const TReadBlock* found = nullptr;
        for (const TReadBlock& b : placed)
          if (std::fabs(b.DataStart - bytes) < 0.05) found = &b;
        if (!found) ++missing;
        else if (found->Good() && std::equal(found->Bytes.begin(), found->Bytes.end(), tape.begin() + static_cast<std::ptrdiff_t>(header * BlockSize))) ++good;
        else ++bad;
        const std::vector<TFoundFile> files = MergeFiles({{"eins.wav", read}});
        bool ok = files.size() == 2;
        for (std::size_t f = 0; ok && f < 2; ++f) {
          ok = files[f].Ok() && files[f].Blocks.size() == each;
          for (std::size_t i = 0; ok && i < each; ++i)
            ok = std::equal(files[f].Blocks[i].Read.Bytes.begin(), files[f].Blocks[i].Read.Bytes.end(),
                            tape.begin() + static_cast<std::ptrdiff_t>((f * each + i) * BlockSize));
        }
        whole += ok ? 1 : 0;
      }
      std::printf("| %s, %s | %d | %d | %d | %d | %d |\n", t.Name, header == 0 ? "after the lead-in" : "after a 0xFF", places, missing, bad, good, whole);
      std::fflush(stdout);
    }
  }
}

int main(int argc, char** argv) {
  if ((argc == 3 || argc == 4) && std::string(argv[1]) == "repair") {
    if (argc == 4) FlawBeyond = std::stod(argv[3]);
    RepairRun(std::stoi(argv[2]));
    return 0;
  }
  const TSample tapes[] = {MakeTape(TTimingId::tiZ9001), MakeTape(TTimingId::tiTurbo)};
  if ((argc == 4 || argc == 5) && std::string(argv[1]) == "dropouts") {
    DropoutPlaces(tapes, std::stod(argv[2]), std::stod(argv[3]), argc == 5 ? static_cast<unsigned>(std::stoul(argv[4])) : 43);
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "headers") {
    HeaderDropouts();
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "glitches") {
    GlitchCurves(tapes);
    MergedGlitches();
    std::printf("\n| every curve above | blocks | good and exact | repaired | wrong repairs | good but wrong | paths disagree |\n|---|---|---|---|---|---|---|\n");
    PrintTally("all", CurvesTally);
    return 0;
  }
  WornTapeCurves(tapes);
  if (argc == 2 && std::string(argv[1]) == "worn") return 0;
  std::printf("| wideband SNR | Z9001 | Z9001-Turbo (2x) | Z9001, deck band | Z9001-Turbo (2x), deck band |\n");
  std::printf("|---|---|---|---|---|\n");
  for (int snr = 20; snr >= 0; snr -= 2) {
    std::printf("| %d dB |", snr);
    for (bool deck : {false, true})
      for (const TSample& t : tapes) {
        auto x = damage::Resample(t.Signal, SampleRate, Rate);
        if (deck) x = damage::BandPass(std::move(x), Rate, 200, 4500);
        std::printf(" %.0f %% |", Recovered(t, damage::Noise(std::move(x), snr, 17)));
      }
    std::printf("\n");
  }
  std::printf("\n| speed | Z9001 | Z9001-Turbo (2x) |\n|---|---|---|\n");
  for (int pct = 76; pct <= 124; pct += 4) {
    std::printf("| %.2f |", pct / 100.0);
    for (const TSample& t : tapes) std::printf(" %.0f %% |", Recovered(t, damage::Resample(t.Signal, SampleRate, Rate, pct / 100.0)));
    std::printf("\n");
  }
  GlitchCurves(tapes);
  MergedGlitches();
  std::printf("\n| every curve above | blocks | good and exact | repaired | wrong repairs | good but wrong | paths disagree |\n|---|---|---|---|---|---|---|\n");
  PrintTally("all", CurvesTally);
}
