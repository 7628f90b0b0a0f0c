// SPDX-License-Identifier: MIT
// The overview of a recording.
#include "decode/wave_overview.h"

#include <algorithm>
#include <cmath>

namespace bandlauf {

std::size_t TWaveOverview::SliceAt(double seconds) const {
  if (!(seconds > 0) || SampleRate <= 0) return 0;
  return static_cast<std::size_t>(seconds * SampleRate / static_cast<double>(SamplesPerSlice));
}

float TWaveOverview::LevelBetween(double from, double to) const {
  const std::size_t first = SliceAt(from);
  const std::size_t last = std::min(SliceAt(to) + 1, Max.size());
  if (first >= last) return 0;
  double sum = 0;
  for (std::size_t i = first; i < last; ++i) sum += (Max[i] - Min[i]) / 2;
  return static_cast<float>(sum / static_cast<double>(last - first));
}

TOverviewBuilder::TOverviewBuilder(double sampleRate) {
  FOverview.SampleRate = sampleRate;
  FOverview.SamplesPerSlice =
      std::max<std::int64_t>(1, std::llround(sampleRate / OverviewSlicesPerSecond));
}

void TOverviewBuilder::Push(const float* samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const float x = samples[i];
    if (std::isfinite(x)) {
      const float c = std::clamp(x, -1.0f, 1.0f);
      FMin = std::min(FMin, c);
      FMax = std::max(FMax, c);
    }
    if (++FInSlice == FOverview.SamplesPerSlice) {
      FOverview.Min.push_back(FMin);
      FOverview.Max.push_back(FMax);
      FInSlice = 0;
      FMin = FMax = 0;
    }
  }
  FSamples += static_cast<std::int64_t>(count);
}

void TOverviewBuilder::Finish() {
  if (FInSlice == 0) return;
  FOverview.Min.push_back(FMin);
  FOverview.Max.push_back(FMax);
  FInSlice = 0;
  FMin = FMax = 0;
}

}  // namespace bandlauf
