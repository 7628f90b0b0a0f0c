// SPDX-License-Identifier: MIT
// The streaming block reader: the half-wave detector feeding the block assembler, a
// slice of samples at a time so that nothing grows with the recording.
#include "decode/read_block.h"

#include <algorithm>
#include <string>

#include "common/errors.h"
#include "decode/band_filter.h"
#include "decode/block_assembler.h"
#include "decode/half_waves.h"
#include "tape/timings.h"

namespace bandlauf {

const char* ReadTimingName(TReadTiming timing) {
  return TimingOf(timing == TReadTiming::rtTurbo ? TTimingId::tiTurbo : TTimingId::tiZ9001).Name;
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

// firstSample: the recording's sample the path takes first; a thinning path reads the
// samples whose index is a multiple of Every, wherever it starts.
struct TReadingPath {
  TReadingPath(double rate, int channel, const TPathKind& kind, std::int64_t firstSample)
      : Every(ThinningOf(rate, kind)), Detector(rate / Every, kind.Tuning), Assembler(rate / Every, channel),
        RescueOnly(kind.RescueOnly) {
    const std::int64_t firstRead = (firstSample + Every - 1) / Every;
    Phase = static_cast<int>(firstRead * Every - firstSample);
    Detector.StartAt(firstRead);
  }
  bool operator==(const TReadingPath&) const = default;
  int Every;  // reads every so many samples
  int Phase = 0;  // of the next slice's first sample: samples to skip before the first read
  bool DamageCarried = false;  // a damaged sample came after the last sample read
  THalfWaveDetector Detector;
  TBlockAssembler Assembler;
  bool RescueOnly;
};

// A copy read by one path, waiting for the others' copies of the same block.
struct TPendingBlock {
  TReadBlock Block;
  int Path;  // the index of the path that read it
  bool operator==(const TPendingBlock&) const = default;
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

// The better of two copies of one block: a good one (read before repaired), else one
// framed, else the surer; on a tie the earlier path's.
bool Better(const TReadBlock& a, const TReadBlock& b) {
  if (a.Good() != b.Good()) return a.Good();
  if (a.Good() && a.Repaired != b.Repaired) return !a.Repaired;
  if (a.Framed != b.Framed) return a.Framed;
  return a.Quality > b.Quality;
}

// Everything that decides how the samples after the end of a slice are read (the
// reader's state there): the filter, the paths, the copies waiting, the place.
struct TReaderState::TData {
  TData(double rate, int channel, std::int64_t firstSample) : Filter(rate), Samples(firstSample) {
    for (const TPathKind& k : PathKinds) Paths.emplace_back(rate, channel, k, firstSample);
  }
  bool operator==(const TData&) const = default;
  TBandFilter Filter;  // shared by the paths
  std::vector<TReadingPath> Paths;
  std::vector<TPendingBlock> Pending;  // read by some path, waiting for the others' copies
  std::int64_t Samples;                // the index of the next sample
};

// Equal states are equal in every bit that is read on (a value and its negative zero
// count as equal; neither changes a sum or a comparison the reader makes).
bool TReaderState::operator==(const TReaderState& other) const {
  if (FData == other.FData) return true;
  return FData && other.FData && *FData == *other.FData;
}

struct TBlockReader::TState {
  TState(double rate, int channel, std::int64_t firstSample)
      : Rate(rate), Now(rate, channel, firstSample), Overview(rate, firstSample) {
    Halves.reserve(Slice);
    Conditioned.reserve(Slice);
  }
  double Rate;
  TReaderState::TData Now;
  std::vector<float> Conditioned;
  std::vector<std::size_t> Damaged;
  std::vector<float> Thinned;  // the samples a thinning path reads
  std::vector<std::size_t> ThinnedDamaged;
  std::vector<THalfWave> Halves;
  std::vector<TReadBlock> Fresh;   // just completed by one path
  std::vector<TReadBlock> Blocks;  // decided
  TOverviewBuilder Overview;

  // Moves the blocks path p completed to the copies waiting; of a path that only
  // rescues, only the good ones.
  void KeepFresh(int p, bool rescueOnly) {
    for (TReadBlock& b : Fresh)
      if (!rescueOnly || b.Good()) Now.Pending.push_back({std::move(b), p});
    Fresh.clear();
  }

  // Reads n samples, which end at or before the end of a slice.
  void ReadSlice(const float* samples, std::size_t n);
  // The samples of the conditioned ones a thinning path reads.
  void Thin(TReadingPath& path, std::size_t n);

  // Decides every block whose copies are all in (all, at the end of the recording). The
  // copies are taken in the order of their bytes' start and, on the same start, of the
  // paths, whichever slice completed them.
  void Release(bool all) {
    std::vector<TPendingBlock>& pending = Now.Pending;
    const double now = static_cast<double>(Now.Samples) / Rate;
    std::sort(pending.begin(), pending.end(), [](const TPendingBlock& a, const TPendingBlock& b) {
      return a.Block.DataStart != b.Block.DataStart ? a.Block.DataStart < b.Block.DataStart : a.Path < b.Path;
    });
    std::size_t i = 0;
    while (i < pending.size() && (all || pending[i].Block.End + CopyHoldSeconds < now)) {
      std::size_t j = i + 1;
      TReadBlock best = pending[i].Block;
      while (j < pending.size() && pending[j].Block.DataStart - pending[i].Block.DataStart < SameBlockSeconds) {
        if (Better(pending[j].Block, best)) best = pending[j].Block;
        ++j;
      }
      for (std::size_t k = i; k < j && best.Good(); ++k) {
        const TReadBlock& copy = pending[k].Block;
        if (copy.Good() && (copy.Bytes != best.Bytes || copy.SumRead != best.SumRead)) best.PathsDiffer = true;
      }
      best.Level = Overview.Overview().LevelBetween(best.DataStart, best.End);
      Blocks.push_back(best);
      i = j;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(i));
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

TBlockReader::TBlockReader(double sampleRate, int channel, std::int64_t firstSample)
    : FState(std::make_unique<TState>(CheckedRate(sampleRate), channel, std::max<std::int64_t>(firstSample, 0))) {}

TBlockReader::~TBlockReader() = default;

void TBlockReader::Push(const float* samples, std::size_t count) {
  TState& s = *FState;
  while (count > 0) {
    // Up to the end of the slice the next sample falls in.
    const std::size_t n = std::min(count, static_cast<std::size_t>(Slice - s.Now.Samples % Slice));
    s.ReadSlice(samples, n);
    s.Overview.Push(samples, n);
    s.Now.Samples += static_cast<std::int64_t>(n);
    if (s.Now.Samples % Slice == 0) s.Release(false);
    samples += n;
    count -= n;
  }
}

void TBlockReader::TState::ReadSlice(const float* samples, std::size_t n) {
  Damaged.clear();
  Now.Filter.Process(samples, n, Conditioned, Damaged);
  for (std::size_t p = 0; p < Now.Paths.size(); ++p) {
    TReadingPath& path = Now.Paths[p];
    Halves.clear();
    if (path.Every == 1) {
      path.Detector.Push(Conditioned.data(), n, Damaged, Halves);
    } else {
      Thin(path, n);
      path.Detector.Push(Thinned.data(), Thinned.size(), ThinnedDamaged, Halves);
    }
    for (const THalfWave& h : Halves) path.Assembler.Feed(h, Fresh);
    KeepFresh(static_cast<int>(p), path.RescueOnly);
  }
}

void TBlockReader::TState::Thin(TReadingPath& path, std::size_t n) {
  Thinned.clear();
  ThinnedDamaged.clear();
  const auto every = static_cast<std::size_t>(path.Every);
  const auto first = static_cast<std::size_t>(path.Phase);
  for (std::size_t i = first; i < n; i += every) Thinned.push_back(Conditioned[i]);
  // A damaged sample marks the read sample at or after it, which may come with the next
  // samples.
  const auto mark = [&](std::size_t k) {
    if (k >= Thinned.size()) path.DamageCarried = true;
    else if (ThinnedDamaged.empty() || ThinnedDamaged.back() != k) ThinnedDamaged.push_back(k);
  };
  if (path.DamageCarried) {
    path.DamageCarried = false;
    mark(0);
  }
  for (std::size_t d : Damaged) mark(d < first ? 0 : (d - first + every - 1) / every);
  path.Phase = static_cast<int>((first + Thinned.size() * every) - n);
}

void TBlockReader::Finish() {
  TState& s = *FState;
  for (std::size_t p = 0; p < s.Now.Paths.size(); ++p) {
    s.Now.Paths[p].Assembler.Finish(s.Fresh);
    s.KeepFresh(static_cast<int>(p), s.Now.Paths[p].RescueOnly);
  }
  s.Overview.Finish();
  s.Release(true);
}

// The steady path tells: the quick one sees noise as sync waves more readily.
bool TBlockReader::CutAtEnd() const { return FState->Now.Paths.front().Assembler.CutAtEnd(); }

std::int64_t TBlockReader::Samples() const { return FState->Now.Samples; }

TReaderState TBlockReader::State() const {
  TReaderState state;
  state.FData = std::make_shared<const TReaderState::TData>(FState->Now);
  return state;
}

const TWaveOverview& TBlockReader::Overview() const { return FState->Overview.Overview(); }

std::vector<TReadBlock> TBlockReader::TakeBlocks() {
  std::vector<TReadBlock> blocks;
  blocks.swap(FState->Blocks);
  return blocks;
}

}  // namespace bandlauf
