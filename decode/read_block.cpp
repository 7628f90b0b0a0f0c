// SPDX-License-Identifier: MIT
// The streaming block reader: the half-wave detector feeding the block assembler, a
// slice of samples at a time so that nothing grows with the recording.
#include "decode/read_block.h"

#include <algorithm>
#include <string>

#include "common/errors.h"
#include "decode/band_filter.h"
#include "decode/block_assembler.h"
#include "decode/block_repair.h"
#include "decode/half_waves.h"
#include "tape/timings.h"

namespace bandlauf {

const char* ReadTimingName(TReadTiming timing) {
  return TimingOf(timing == TReadTiming::rtTurbo ? TTimingId::tiTurbo : TTimingId::tiZ9001).Name;
}

namespace {
constexpr std::size_t Slice = 8192;
}

// One way of reading the conditioned samples: a half-wave detector of its own tuning and
// the block assembler after it. A path that only rescues keeps just the good blocks it
// reads: where the others read a block badly or not at all, its bad copies and what it
// takes for blocks in the noise would only stand in the way.
// A path that thins reads only every n-th sample where the rate allows, keeping at
// least ThinnedRate samples a second: the band filter leaves nothing above 5 kHz to
// fold back, and the crossings are placed between samples all the same.
struct TPathKind {
  TDetectorTuning Tuning;
  bool RescueOnly;
  bool Thinned;
};

constexpr double ThinnedRate = 22050;

int ThinningOf(double rate, const TPathKind& kind) {
  return kind.Thinned ? std::max(1, static_cast<int>(rate / ThinnedRate)) : 1;
}

struct TReadingPath {
  TReadingPath(double rate, int channel, const TPathKind& kind)
      : Every(ThinningOf(rate, kind)), Detector(rate / Every, kind.Tuning), Assembler(rate / Every, channel),
        RescueOnly(kind.RescueOnly) {}
  int Every;  // reads every so many samples
  int Phase = 0;  // of the next slice's first sample: samples to skip before the first read
  THalfWaveDetector Detector;
  TBlockAssembler Assembler;
  bool RescueOnly;
};

// Every recording is read along several paths at once, each steady against another kind
// of damage (noise; dropouts and weak waves; dropouts so deep that the band filter's
// memory of the level before them hides the waves); of the copies of one block they
// read, the best is kept. Their blocks wait until every path has had its chance at the
// same block: a copy ends within this many seconds of another copy of the same block.
constexpr TPathKind PathKinds[] = {
    {SteadyTuning, false, false}, {QuickTuning, false, false}, {CentredTuning, true, true}};
constexpr double CopyHoldSeconds = 2;
// Two copies whose bytes begin closer than this are of the same block; the bytes of two
// blocks lie at least a block's length (0.7 s at the fastest) apart.
constexpr double SameBlockSeconds = 0.3;

int LostBytes(const TReadBlock& b) {
  int lost = 0;
  for (int i = 0; i < BlockBytesRead; ++i) lost += b.WaveMargin(i, 0) < 0 ? 1 : 0;
  return lost;
}

// The better of two copies of one block: a good one (read before repaired), else one
// that only lacks its number, else the one with fewer bytes lost (a copy cut off at a
// dropout against one read on through it), else one framed, else the surer; on a tie
// the earlier path's.
bool Better(const TReadBlock& a, const TReadBlock& b) {
  if (a.Good() != b.Good()) return a.Good();
  if (a.Good() && a.Repaired != b.Repaired) return !a.Repaired;
  if (!a.Good()) {
    if (OnlyNumberLost(a) != OnlyNumberLost(b)) return OnlyNumberLost(a);
    const int lostA = LostBytes(a), lostB = LostBytes(b);
    if (lostA != lostB) return lostA < lostB;
  }
  if (a.Framed != b.Framed) return a.Framed;
  return a.Quality > b.Quality;
}

struct TBlockReader::TState {
  TState(double rate, int channel) : Rate(rate), Filter(rate), Overview(rate) {
    for (const TPathKind& k : PathKinds) Paths.emplace_back(rate, channel, k);
    Halves.reserve(Slice);
    Conditioned.reserve(Slice);
  }
  double Rate;
  TBandFilter Filter;  // shared by the paths
  std::vector<float> Conditioned;
  std::vector<std::size_t> Damaged;
  std::vector<float> Thinned;  // the samples a thinning path reads
  std::vector<std::size_t> ThinnedDamaged;
  std::vector<TReadingPath> Paths;
  std::vector<THalfWave> Halves;
  std::vector<TReadBlock> Pending;  // read by some path, waiting for the others' copies
  std::vector<TReadBlock> Rescued;  // read by a path that only rescues
  std::vector<TReadBlock> Blocks;   // decided
  std::int64_t Samples = 0;
  TOverviewBuilder Overview;

  // Moves the good blocks of the rescuing path to the others' copies, and those that only
  // lack their number (its place may give it).
  void KeepRescued() {
    for (const TReadBlock& b : Rescued)
      if (b.Good() || OnlyNumberLost(b)) Pending.push_back(b);
    Rescued.clear();
  }

  // Decides every block whose copies are all in (all, at the end of the recording).
  void Release(bool all) {
    const double now = static_cast<double>(Samples) / Rate;
    std::stable_sort(Pending.begin(), Pending.end(),
                     [](const TReadBlock& a, const TReadBlock& b) { return a.DataStart < b.DataStart; });
    std::size_t i = 0;
    while (i < Pending.size() && (all || Pending[i].End + CopyHoldSeconds < now)) {
      std::size_t j = i + 1;
      TReadBlock best = Pending[i];
      while (j < Pending.size() && Pending[j].DataStart - Pending[i].DataStart < SameBlockSeconds) {
        if (Better(Pending[j], best)) best = Pending[j];
        ++j;
      }
      for (std::size_t k = i; k < j && best.Good(); ++k)
        if (Pending[k].Good() && (Pending[k].Bytes != best.Bytes || Pending[k].SumRead != best.SumRead))
          best.PathsDiffer = true;
      best.Level = Overview.Overview().LevelBetween(best.DataStart, best.End);
      Blocks.push_back(best);
      i = j;
    }
    Pending.erase(Pending.begin(), Pending.begin() + static_cast<std::ptrdiff_t>(i));
  }
};

namespace {
// Rates the reader accepts: below the lowest, not even the slow waves fit; above the
// highest, no sound file or card delivers.
constexpr double MinRate = 4000;
constexpr double MaxRate = 768000;

double CheckedRate(double sampleRate) {
  if (!(sampleRate >= MinRate && sampleRate <= MaxRate))
    throw Exception("Abtastrate " + std::to_string(static_cast<long long>(sampleRate >= 0 && sampleRate < 1e12 ? sampleRate : 0)) +
                    " Hz wird nicht unterstützt (" + std::to_string(static_cast<int>(MinRate)) + " bis " +
                    std::to_string(static_cast<int>(MaxRate)) + " Hz)");
  return sampleRate;
}
}  // namespace

TBlockReader::TBlockReader(double sampleRate, int channel)
    : FState(std::make_unique<TState>(CheckedRate(sampleRate), channel)) {}

TBlockReader::~TBlockReader() = default;

void TBlockReader::Push(const float* samples, std::size_t count) {
  TState& s = *FState;
  while (count > 0) {
    const std::size_t n = std::min(count, Slice);
    s.Damaged.clear();
    s.Filter.Process(samples, n, s.Conditioned, s.Damaged);
    for (TReadingPath& path : s.Paths) {
      s.Halves.clear();
      if (path.Every == 1) {
        path.Detector.Push(s.Conditioned.data(), n, s.Damaged, s.Halves);
      } else {
        s.Thinned.clear();
        s.ThinnedDamaged.clear();
        std::size_t first = static_cast<std::size_t>(path.Phase);
        for (std::size_t i = first; i < n; i += static_cast<std::size_t>(path.Every)) s.Thinned.push_back(s.Conditioned[i]);
        // A damaged sample marks the read sample at or after it.
        for (std::size_t d : s.Damaged)
          if (d >= first) {
            const std::size_t k = (d - first + static_cast<std::size_t>(path.Every) - 1) / static_cast<std::size_t>(path.Every);
            if (k < s.Thinned.size() && (s.ThinnedDamaged.empty() || s.ThinnedDamaged.back() != k)) s.ThinnedDamaged.push_back(k);
          }
        path.Phase = static_cast<int>((first + s.Thinned.size() * static_cast<std::size_t>(path.Every)) - n);
        path.Detector.Push(s.Thinned.data(), s.Thinned.size(), s.ThinnedDamaged, s.Halves);
      }
      if (!path.RescueOnly) {
        for (const THalfWave& h : s.Halves) path.Assembler.Feed(h, s.Pending);
        continue;
      }
      for (const THalfWave& h : s.Halves) path.Assembler.Feed(h, s.Rescued);
      s.KeepRescued();
    }
    s.Overview.Push(samples, n);
    s.Samples += static_cast<std::int64_t>(n);
    samples += n;
    count -= n;
  }
  s.Release(false);
}

void TBlockReader::Finish() {
  TState& s = *FState;
  for (TReadingPath& path : s.Paths) {
    path.Assembler.Finish(path.RescueOnly ? s.Rescued : s.Pending);
    s.KeepRescued();
  }
  s.Overview.Finish();
  s.Release(true);
}

// The steady path tells: the quick one sees noise as sync waves more readily.
bool TBlockReader::CutAtEnd() const { return FState->Paths.front().Assembler.CutAtEnd(); }

std::int64_t TBlockReader::Samples() const { return FState->Samples; }

const TWaveOverview& TBlockReader::Overview() const { return FState->Overview.Overview(); }

std::vector<TReadBlock> TBlockReader::TakeBlocks() {
  std::vector<TReadBlock> blocks;
  blocks.swap(FState->Blocks);
  return blocks;
}

}  // namespace bandlauf
