// SPDX-License-Identifier: MIT
// The half-wave detector.
#include "decode/half_waves.h"

#include <algorithm>
#include <cmath>

#include "tape/timings.h"

namespace bandlauf {

namespace {

// The signal's band. The high-pass only takes out DC, drift and most of the hum: the
// crossings are steep, so what is left of hum hardly moves them, while a higher corner
// would make long half waves sag further towards zero on top of what a deck's own
// high-pass already does, and noise then adds crossings there. The low-pass keeps the
// harmonics that make the crossings steep.
constexpr double LowHz = 50;
constexpr double HighHz = 5000;
// The threshold never falls below this level (digital silence gives no waves).
constexpr float FloorLevel = 1e-4f;

// The longest half wave of any timing at the slowest speed, in seconds.
double LongestHalfSeconds() {
  std::int32_t longest = 0;
  for (const TTapeTiming& t : TapeTimings) longest = std::max<std::int32_t>(longest, t.SepSamples);
  return 1.15 * longest / 2 / SampleRate;
}

}  // namespace

THalfWaveDetector::THalfWaveDetector(double sampleRate, const TDetectorTuning& tuning)
    : FFilter(sampleRate, LowHz, HighHz),
      FHysteresis(tuning.Hysteresis),
      FDecay(static_cast<float>(std::exp(-1.0 / (tuning.PeakSeconds * sampleRate)))),
      FGapSamples(static_cast<std::int64_t>(6 * LongestHalfSeconds() * sampleRate) + 1) {}

void THalfWaveDetector::Push(const float* samples, std::size_t count, std::vector<THalfWave>& out) {
  // Locals keep the loop in registers.
  TBandFilter filter = FFilter;
  float prev = FPrev, peak = FPeak, input = FLastInput;
  bool damaged = FDamaged;
  int side = FSide;
  double lastUp = FLastUp, lastDown = FLastDown, lastEdge = FLastEdge;
  std::int64_t pos = FPos;
  const float decay = FDecay, hysteresis = FHysteresis;
  for (std::size_t i = 0; i < count; ++i, ++pos) {
    // One sample that is no number would leave the filter's state NaN for good, and a
    // huge one would overflow it: the rest of the recording would be lost.
    const float x = samples[i];
    if (std::isfinite(x)) input = std::clamp(x, -1.0f, 1.0f);
    else damaged = true;
    const float y = filter.Step(input);
    const float a = std::fabs(y);
    peak = a > peak ? a : peak * decay;
    if ((y >= 0) != (prev >= 0)) {
      const double at = static_cast<double>(pos) - 1 + prev / (prev - y);
      (y >= 0 ? lastUp : lastDown) = at;
    }
    prev = y;
    const float th = std::max(hysteresis * peak, FloorLevel);
    if (side <= 0 && y > th) {
      if (side < 0) {
        out.push_back({lastUp, static_cast<float>(lastUp - lastEdge), false, damaged});
        damaged = false;
        FGapReported = false;
      }
      side = 1;
      lastEdge = lastUp;
    } else if (side >= 0 && y < -th) {
      if (side > 0) {
        out.push_back({lastDown, static_cast<float>(lastDown - lastEdge), false, damaged});
        damaged = false;
        FGapReported = false;
      }
      side = -1;
      lastEdge = lastDown;
    } else if (!FGapReported && side != 0 && pos - static_cast<std::int64_t>(lastEdge) > FGapSamples) {
      out.push_back({static_cast<double>(pos), static_cast<float>(pos - lastEdge), true, damaged});
      damaged = false;
      FGapReported = true;
    }
  }
  FFilter = filter;
  FPrev = prev;
  FLastInput = input;
  FDamaged = damaged;
  FPeak = peak;
  FSide = side;
  FLastUp = lastUp;
  FLastDown = lastDown;
  FLastEdge = lastEdge;
  FPos = pos;
}

}  // namespace bandlauf
