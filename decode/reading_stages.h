// SPDX-License-Identifier: MIT
// The block reader's two stages, for running them apart: finding the half waves (the
// band filter and every path's detector; what most of the time goes to, and what settles
// within seconds, so that a piece of a recording can be read on its own) and making the
// blocks of them (every path's assembler, which keeps what it learnt for as long as the
// recording lasts, and the choice among the paths' copies).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/band_filter.h"
#include "decode/half_waves.h"
#include "decode/read_block.h"
#include "decode/wave_overview.h"

namespace bandlauf {

// The reader works in slices of this many samples, counted from the recording's first
// sample however the samples arrive: what it reads does not depend on the pieces they
// are pushed in.
inline constexpr std::int64_t ReadSlice = 8192;

// The reading paths (decode/read_block.cpp tells what each is for).
inline constexpr std::size_t ReadingPaths = 4;

// The first stage: samples in, each path's half waves out.
class TWaveFinder {
public:
  // firstSample: the index in the recording of the first sample read, for a finder of a
  // piece of it; the places of the half waves count from the recording's start.
  TWaveFinder(double sampleRate, std::int64_t firstSample = 0);
  // A copy holds the state only, not the room the last slice was worked in.
  TWaveFinder(const TWaveFinder& other);
  TWaveFinder& operator=(const TWaveFinder& other);

  // Reads count samples that end at or before the end of a slice; appends each path's
  // half waves to halves[path].
  void Read(const float* samples, std::size_t count, std::vector<THalfWave> (&halves)[ReadingPaths]);
  // The index of the next sample.
  std::int64_t Samples() const { return FSamples; }
  // Two finders in the same state find the same half waves in every sample after it,
  // whatever they read before (a value and its negative zero count as equal; neither
  // changes a sum or a comparison the finder makes).
  bool operator==(const TWaveFinder& other) const;
  // The state as bytes, for a copy of the same program to go on from it (Load into a
  // finder made for the same rate).
  void Save(TBytesOut& out) const;
  void Load(TBytesIn& in);

private:
  struct TPath {
    THalfWaveDetector Detector;
    bool KeepsDc = false;  // reads the band filter's samples with DC kept
    bool operator==(const TPath&) const = default;
  };

  TBandFilter FFilter;  // shared by the paths
  std::vector<TPath> FPaths;
  std::int64_t FSamples;
  std::vector<float> FConditioned, FWithDc;
  std::vector<std::size_t> FDamaged;
};

// The samples per second the paths' half waves are counted in (those the band filter
// keeps).
double PathRate(double sampleRate);

// The second stage, per path: its assembler over its half waves, the blocks it completes
// out. The paths' assemblies are independent of each other.
class TPathAssembly {
public:
  TPathAssembly(double sampleRate, int channel);
  ~TPathAssembly();
  TPathAssembly(TPathAssembly&&) noexcept;
  TPathAssembly& operator=(TPathAssembly&&) noexcept;

  void Feed(const THalfWave* halves, std::size_t count, std::vector<TReadBlock>& out);
  // The end of the recording: a block in progress is completed with what was read.
  void Finish(std::vector<TReadBlock>& out);
  bool CutAtEnd() const;

private:
  struct TState;
  std::unique_ptr<TState> FState;
};

// The choice among the paths' copies of each block. Per slice, the copies every path
// completed in it are added, then the slice is ended.
class TCopyChooser {
public:
  explicit TCopyChooser(double sampleRate) : FRate(sampleRate) {}

  // The copies path completed (taken out of blocks).
  void Add(std::size_t path, std::vector<TReadBlock>& blocks);
  // The end of the slice before sample `samples`: every block whose copies are all in
  // is decided, its level taken from overview.
  void EndSlice(std::int64_t samples, const TWaveOverview& overview) { Release(samples, overview, false); }
  // The end of the recording: every block left is decided.
  void Finish(std::int64_t samples, const TWaveOverview& overview) { Release(samples, overview, true); }
  // The blocks decided since the last call, in the order of the recording.
  std::vector<TReadBlock> TakeBlocks();

private:
  struct TCopy {
    TReadBlock Block;
    std::size_t Path;
  };
  void Release(std::int64_t samples, const TWaveOverview& overview, bool all);

  double FRate;
  std::vector<TCopy> FPending;  // waiting for the other paths' copies
  // The bad copies of a path that only rescues: never a block of their own, only what
  // they know of the bytes of one another path read badly too (RepairFromCopy).
  std::vector<TCopy> FHelpers;
  std::vector<TReadBlock> FBlocks;  // decided
};

}  // namespace bandlauf
