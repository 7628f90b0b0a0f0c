// SPDX-License-Identifier: MIT
// The streaming block reader: the half-wave detector feeding the block assembler, a
// slice of samples at a time so that nothing grows with the recording.
#include "decode/read_block.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "common/errors.h"
#include "decode/band_filter.h"
#include "decode/block_assembler.h"
#include "decode/block_repair.h"
#include "decode/half_waves.h"
#include "decode/reading_stages.h"
#include "tape/timings.h"

namespace bandlauf {

const char* ReadTimingName(TReadTiming timing) {
  return TimingOf(timing == TReadTiming::rtTurbo ? TTimingId::tiTurbo : TTimingId::tiZ9001).Name;
}


// One way of reading the conditioned samples: a half-wave detector of its own tuning and
// the block assembler after it. A path that only rescues keeps just the good blocks it
// reads: where the others read a block badly or not at all, its bad copies and what it
// takes for blocks in the noise would only stand in the way. A path that keeps DC reads
// the band filter's samples with what its high-pass took added back.
struct TPathKind {
  TDetectorTuning Tuning;
  bool RescueOnly;
  bool KeepsDc = false;
};

// The band filter keeps only every n-th sample where the rate allows, at least
// KeptRate samples a second: it leaves nothing above 5 kHz to fold back, and the
// crossings are placed between samples all the same.
constexpr double KeptRate = 22050;

int KeptEvery(double rate) { return std::max(1, static_cast<int>(rate / KeptRate)); }

// Every recording is read along several paths at once, each steady against another kind
// of damage (noise; dropouts and weak waves; dropouts so deep that the band filter's
// memory of the level before them hides the waves, and clicks; sharp dropouts, on the
// recording's own zero line, which a recording with an offset of its own, rare behind a
// sound card's input, leaves to the others); of the copies of one block they read, the
// best is kept. Their blocks wait until every path has had its chance at the same block:
// a copy ends within this many seconds of another copy of the same block.
constexpr TPathKind PathKinds[] = {
    {SteadyTuning, false}, {QuickTuning, false}, {CentredTuning, true}, {ZeroLineTuning, true, true}};
static_assert(std::size(PathKinds) == ReadingPaths);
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

double PathRate(double sampleRate) { return sampleRate / KeptEvery(sampleRate); }

// The band filter keeps the samples whose index is a multiple of KeptEvery, wherever it
// starts.
TWaveFinder::TWaveFinder(double sampleRate, std::int64_t firstSample)
    : FFilter(sampleRate, firstSample, KeptEvery(sampleRate)), FSamples(firstSample) {
  const std::int64_t firstKept = FirstKept(firstSample, KeptEvery(sampleRate));
  for (const TPathKind& kind : PathKinds) {
    FPaths.push_back({THalfWaveDetector(PathRate(sampleRate), kind.Tuning), kind.KeepsDc});
    FPaths.back().Detector.StartAt(firstKept);
  }
  FConditioned.reserve(ReadSlice);
  FWithDc.reserve(ReadSlice);
}

TWaveFinder::TWaveFinder(const TWaveFinder& other)
    : FFilter(other.FFilter), FPaths(other.FPaths), FSamples(other.FSamples) {}

TWaveFinder& TWaveFinder::operator=(const TWaveFinder& other) {
  FFilter = other.FFilter;
  FPaths = other.FPaths;
  FSamples = other.FSamples;
  return *this;
}

bool TWaveFinder::operator==(const TWaveFinder& other) const {
  return FSamples == other.FSamples && FFilter == other.FFilter && FPaths == other.FPaths;
}

void TWaveFinder::Save(TBytesOut& out) const {
  FFilter.Save(out);
  out.PutAll(FPaths);
  out.Put(FSamples);
}

void TWaveFinder::Load(TBytesIn& in) {
  FFilter.Load(in);
  std::vector<TPath> paths = in.GetAll<TPath>();
  if (paths.size() != FPaths.size()) throw Exception("Die Lesewege passen nicht zueinander");
  FPaths = std::move(paths);
  FSamples = in.Get<std::int64_t>();
}

void TWaveFinder::Read(const float* samples, std::size_t n, std::vector<THalfWave> (&halves)[ReadingPaths]) {
  FDamaged.clear();
  FFilter.Process(samples, n, FConditioned, FDamaged, &FWithDc);
  for (std::size_t p = 0; p < FPaths.size(); ++p) {
    const std::vector<float>& read = FPaths[p].KeepsDc ? FWithDc : FConditioned;
    FPaths[p].Detector.Push(read.data(), read.size(), FDamaged, halves[p]);
  }
  FSamples += static_cast<std::int64_t>(n);
}

struct TPathAssembly::TState {
  TState(double rate, int channel) : Assembler(PathRate(rate), channel) {}
  TBlockAssembler Assembler;
};

TPathAssembly::TPathAssembly(double sampleRate, int channel)
    : FState(std::make_unique<TState>(sampleRate, channel)) {}
TPathAssembly::~TPathAssembly() = default;
TPathAssembly::TPathAssembly(TPathAssembly&&) noexcept = default;
TPathAssembly& TPathAssembly::operator=(TPathAssembly&&) noexcept = default;

void TPathAssembly::Feed(const THalfWave* halves, std::size_t count, std::vector<TReadBlock>& out) {
  for (std::size_t i = 0; i < count; ++i) FState->Assembler.Feed(halves[i], out);
}

void TPathAssembly::Finish(std::vector<TReadBlock>& out) { FState->Assembler.Finish(out); }

bool TPathAssembly::CutAtEnd() const { return FState->Assembler.CutAtEnd(); }

// A path that only rescues gives only its good copies, and those that only lack their
// number (its place may give it).
void TCopyChooser::Add(std::size_t path, std::vector<TReadBlock>& blocks) {
  for (TReadBlock& b : blocks) {
    if (!PathKinds[path].RescueOnly || b.Good() || OnlyNumberLost(b)) FPending.push_back({std::move(b), path});
    else FHelpers.push_back({std::move(b), path});
  }
  blocks.clear();
}

// The copies are taken in the order of their bytes' start and, on the same start, of the
// paths, whichever slice completed them.
void TCopyChooser::Release(std::int64_t samples, const TWaveOverview& overview, bool all) {
  const double now = static_cast<double>(samples) / FRate;
  std::sort(FPending.begin(), FPending.end(), [](const TCopy& a, const TCopy& b) {
    return a.Block.DataStart != b.Block.DataStart ? a.Block.DataStart < b.Block.DataStart : a.Path < b.Path;
  });
  std::size_t i = 0;
  while (i < FPending.size() && (all || FPending[i].Block.End + CopyHoldSeconds < now)) {
    std::size_t j = i + 1;
    TReadBlock best = FPending[i].Block;
    while (j < FPending.size() && FPending[j].Block.DataStart - FPending[i].Block.DataStart < SameBlockSeconds) {
      if (Better(FPending[j].Block, best)) best = FPending[j].Block;
      ++j;
    }
    for (std::size_t k = i; k < j && best.Good(); ++k) {
      const TReadBlock& copy = FPending[k].Block;
      if (copy.Good() && (copy.Bytes != best.Bytes || copy.SumRead != best.SumRead)) best.PathsDiffer = true;
    }
    // Bad on every path: what the other copies still know of the bytes it lost.
    if (!best.Good()) {
      std::vector<const TReadBlock*> others;
      for (std::size_t k = i; k < j; ++k) others.push_back(&FPending[k].Block);
      for (const TCopy& h : FHelpers)
        if (std::abs(h.Block.DataStart - best.DataStart) < SameBlockSeconds) others.push_back(&h.Block);
      RepairFromCopies(best, others);
    }
    best.Level = overview.LevelBetween(best.DataStart, best.End);
    FBlocks.push_back(best);
    i = j;
  }
  FPending.erase(FPending.begin(), FPending.begin() + static_cast<std::ptrdiff_t>(i));
  // A helper goes once every copy near it has been decided and no copy of its block can
  // still come.
  const double open = FPending.empty() ? now : FPending.front().Block.DataStart - SameBlockSeconds;
  std::erase_if(FHelpers, [&](const TCopy& h) {
    return all || (h.Block.End + CopyHoldSeconds < now && h.Block.DataStart < open);
  });
}

std::vector<TReadBlock> TCopyChooser::TakeBlocks() {
  std::vector<TReadBlock> blocks;
  blocks.swap(FBlocks);
  return blocks;
}

// The two stages one after the other, a slice at a time.
struct TBlockReader::TState {
  TState(double rate, int channel) : Rate(rate), Finder(rate), Chooser(rate), Overview(rate) {
    for (std::size_t p = 0; p < ReadingPaths; ++p) Paths.emplace_back(rate, channel);
  }
  double Rate;
  TWaveFinder Finder;
  std::vector<TPathAssembly> Paths;
  TCopyChooser Chooser;
  TOverviewBuilder Overview;
  std::vector<THalfWave> Halves[ReadingPaths];
  std::vector<TReadBlock> Fresh;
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
    // Up to the end of the slice the next sample falls in.
    const std::int64_t at = s.Finder.Samples();
    const std::size_t n = std::min(count, static_cast<std::size_t>(ReadSlice - at % ReadSlice));
    s.Finder.Read(samples, n, s.Halves);
    for (std::size_t p = 0; p < ReadingPaths; ++p) {
      s.Paths[p].Feed(s.Halves[p].data(), s.Halves[p].size(), s.Fresh);
      s.Halves[p].clear();
      s.Chooser.Add(p, s.Fresh);
    }
    s.Overview.Push(samples, n);
    if (s.Finder.Samples() % ReadSlice == 0) s.Chooser.EndSlice(s.Finder.Samples(), s.Overview.Overview());
    samples += n;
    count -= n;
  }
}

void TBlockReader::Finish() {
  TState& s = *FState;
  for (std::size_t p = 0; p < ReadingPaths; ++p) {
    s.Paths[p].Finish(s.Fresh);
    s.Chooser.Add(p, s.Fresh);
  }
  s.Overview.Finish();
  s.Chooser.Finish(s.Finder.Samples(), s.Overview.Overview());
}

// The steady path tells: the quick one sees noise as sync waves more readily.
bool TBlockReader::CutAtEnd() const { return FState->Paths.front().CutAtEnd(); }

std::int64_t TBlockReader::Samples() const { return FState->Finder.Samples(); }

const TWaveOverview& TBlockReader::Overview() const { return FState->Overview.Overview(); }

std::vector<TReadBlock> TBlockReader::TakeBlocks() { return FState->Chooser.TakeBlocks(); }

}  // namespace bandlauf
