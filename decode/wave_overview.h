// SPDX-License-Identifier: MIT
// What a recording looks like, small enough to keep for an hour of it: the lowest and the
// highest sample of each slice of time, for drawing it and for the level of its blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bandlauf {

// Slices of time per second of a recording in its overview: 100 (10 ms each, about
// 2.9 MB for an hour), fine enough to see each block and each dropout.
inline constexpr int OverviewSlicesPerSecond = 100;

struct TWaveOverview {
  double SampleRate = 0;
  std::int64_t SamplesPerSlice = 1;
  // Per slice, the lowest and the highest sample (clipped to -1..1); a slice holding
  // only samples that were no number has 0 for both.
  std::vector<float> Min, Max;

  // The slice that holds the sample at the given second (may be beyond the last one).
  std::size_t SliceAt(double seconds) const;
  // The mean over the slices from one second to another of half the distance between
  // the lowest and the highest sample: the level of a signal, not of one click.
  float LevelBetween(double from, double to) const;
};

// Builds the overview of a recording as its samples arrive.
class TOverviewBuilder {
public:
  explicit TOverviewBuilder(double sampleRate);
  void Push(const float* samples, std::size_t count);
  // The end of the recording: its last slice, however short, is added.
  void Finish();
  const TWaveOverview& Overview() const { return FOverview; }
  std::int64_t Samples() const { return FSamples; }

private:
  TWaveOverview FOverview;
  std::int64_t FSamples = 0;
  std::int64_t FInSlice = 0;
  float FMin = 0, FMax = 0;
};

}  // namespace bandlauf
