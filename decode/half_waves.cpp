// SPDX-License-Identifier: MIT
// The half-wave detector.
#include "decode/half_waves.h"

#include <algorithm>
#include <cmath>

#include "tape/timings.h"

namespace bandlauf {

namespace {

// The threshold never falls below this level (digital silence gives no waves).
constexpr float FloorLevel = 1e-4f;

// The longest half wave of any timing at the slowest speed, in seconds.
double LongestHalfSeconds() {
  std::int32_t longest = 0;
  for (const TTapeTiming& t : TapeTimings) longest = std::max<std::int32_t>(longest, t.SepSamples);
  // Half of the longest SepSamples in the table plus 15 %; dividing by SampleRate gives seconds,
  // which fit a recording of any rate.
  return 1.15 * longest / 2 / SampleRate;
}

}  // namespace

// FDecay has two meanings: uncentred, the factor the peak keeps per sample (10 ms at 44100 Hz:
// exp(-1/441), about 0.9977); centred, one minus such a factor. A gap starts beyond six of the
// longest half waves.
THalfWaveDetector::THalfWaveDetector(double sampleRate, const TDetectorTuning& tuning)
    : FCentred(tuning.Centred),
      FHysteresis(tuning.Hysteresis),
      FDecay(tuning.Centred ? static_cast<float>(1 - std::exp(-1.0 / (tuning.LevelSeconds * sampleRate)))
                            : static_cast<float>(std::exp(-1.0 / (tuning.LevelSeconds * sampleRate)))),
      FGapSamples(static_cast<std::int64_t>(6 * LongestHalfSeconds() * sampleRate) + 1) {}

void THalfWaveDetector::Push(const float* conditioned, std::size_t count, const std::vector<std::size_t>& damaged,
                             std::vector<THalfWave>& out) {
  if (FCentred) Run<true>(conditioned, count, damaged, out);
  else Run<false>(conditioned, count, damaged, out);
}

template <bool Centred>
void THalfWaveDetector::Run(const float* conditioned, std::size_t count, const std::vector<std::size_t>& damagedAt,
                            std::vector<THalfWave>& out) {
  // Locals keep the loop in registers.
  float prev = FPrev, peak = FPeak, high = FHigh, low = FLow;
  const float keep = 1 - FDecay;
  bool damaged = FDamaged;
  int side = FSide;
  double lastUp = FLastUp, lastDown = FLastDown, lastEdge = FLastEdge;
  std::int64_t pos = FPos;
  bool gapReported = FGapReported;
  // A gap is noticed at the first sample past this one.
  const std::int64_t gapSamples = FGapSamples;
  std::int64_t gapAt = gapSamples + static_cast<std::int64_t>(lastEdge);
  const float decay = FDecay, hysteresis = FHysteresis;
  std::size_t nextDamaged = 0;
  std::size_t damagedIndex = damagedAt.empty() ? count : damagedAt[0];
  for (std::size_t i = 0; i < count;) {
    if (i == damagedIndex) {
      damaged = true;
      damagedIndex = ++nextDamaged < damagedAt.size() ? damagedAt[nextDamaged] : count;
      continue;
    }
    // The samples up to the next damaged one.
    const std::size_t stop = std::min(damagedIndex, count);
    for (; i < stop; ++i, ++pos) {
      float y = conditioned[i];
      if constexpr (Centred) {
        // The highest and the lowest level each move towards the other by a share of the
        // distance between them, and jump to the signal where it goes beyond.
        const float h = std::max(y, high * keep + low * decay);
        low = std::min(y, low * keep + high * decay);
        high = h;
        y -= 0.5f * (high + low);
        peak = 0.5f * (high - low);
      } else {
        const float a = std::fabs(y);
        peak = a > peak ? a : peak * decay;
      }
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
          gapReported = false;
        }
        side = 1;
        lastEdge = lastUp;
        gapAt = gapSamples + static_cast<std::int64_t>(lastEdge);
      } else if (side >= 0 && y < -th) {
        if (side > 0) {
          out.push_back({lastDown, static_cast<float>(lastDown - lastEdge), false, damaged});
          damaged = false;
          gapReported = false;
        }
        side = -1;
        lastEdge = lastDown;
        gapAt = gapSamples + static_cast<std::int64_t>(lastEdge);
      } else if (pos > gapAt && !gapReported && side != 0) {
        out.push_back({static_cast<double>(pos), static_cast<float>(pos - lastEdge), true, damaged});
        damaged = false;
        gapReported = true;
      }
    }
  }
  FPrev = prev;
  FDamaged = damaged;
  FPeak = peak;
  FHigh = high;
  FLow = low;
  FSide = side;
  FLastUp = lastUp;
  FLastDown = lastDown;
  FLastEdge = lastEdge;
  FPos = pos;
  FGapReported = gapReported;
}

}  // namespace bandlauf
