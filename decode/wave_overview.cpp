// SPDX-License-Identifier: MIT
// The overview of a recording.
#include "decode/wave_overview.h"

#include <algorithm>
#include <cmath>

namespace bandlauf {

// Condenses samples into slices of equal length, each kept as its lowest and highest value, and
// answers level queries from them. The builder carries an unfinished slice from one push to the
// next, so the size of the pushes does not change the result. Finish adds the last, partial slice.
std::size_t TWaveOverview::SliceAt(double seconds) const {
  if (!(seconds > 0) || SampleRate <= 0) return 0;
  return static_cast<std::size_t>(seconds * SampleRate / static_cast<double>(SamplesPerSlice));
}

float TWaveOverview::LevelBetween(double from, double to) const {
  const std::size_t first = SliceAt(from);
  // One past the slice that holds to, limited to the slices stored so far; a span beyond them
  // gives level 0.
  const std::size_t last = std::min(SliceAt(to) + 1, Max.size());
  if (first >= last) return 0;
  double sum = 0;
  // Half the height of the slice: -0.5 to 0.5 counts as 0.5.
  for (std::size_t i = first; i < last; ++i) sum += (Max[i] - Min[i]) / 2;
  return static_cast<float>(sum / static_cast<double>(last - first));
}

TOverviewBuilder::TOverviewBuilder(double sampleRate) {
  FOverview.SampleRate = sampleRate;
  // At least one sample per slice, or the loop in Push would never advance.
  FOverview.SamplesPerSlice =
      std::max<std::int64_t>(1, std::llround(sampleRate / OverviewSlicesPerSecond));
}

void TOverviewBuilder::Push(const float* samples, std::size_t count) {
  FSamples += static_cast<std::int64_t>(count);
  while (count > 0) {
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(FOverview.SamplesPerSlice - FInSlice, static_cast<std::int64_t>(count)));
    // Comparisons with a sample that is no number are false: it changes nothing. An
    // infinite one is clipped with the slice.
    float lo = FMin, hi = FMax;
    for (std::size_t i = 0; i < n; ++i) {
      const float x = samples[i];
      lo = x < lo ? x : lo;
      hi = x > hi ? x : hi;
    }
    FMin = std::max(lo, -1.0f);
    FMax = std::min(hi, 1.0f);
    FInSlice += static_cast<std::int64_t>(n);
    samples += n;
    count -= n;
    if (FInSlice == FOverview.SamplesPerSlice) {
      FOverview.Min.push_back(FMin);
      FOverview.Max.push_back(FMax);
      FInSlice = 0;
      // Starting again from 0 keeps 0 inside the next slice's range: samples from 0.2 to 0.5 are
      // stored as 0 to 0.5.
      FMin = FMax = 0;
    }
  }
}

void TOverviewBuilder::Finish() {
  if (FInSlice == 0) return;
  FOverview.Min.push_back(FMin);
  FOverview.Max.push_back(FMax);
  FInSlice = 0;
  FMin = FMax = 0;
}

}  // namespace bandlauf
