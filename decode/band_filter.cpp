// SPDX-License-Identifier: MIT
// The band filter: coefficients and the run over a slice of samples.
#include "decode/band_filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bandlauf {

TBandFilter::TBandFilter(double sampleRate, std::int64_t firstSample, const TBandLimits& limits) {
  const double rc = 1.0 / (2 * std::numbers::pi * limits.LowHz);
  const double dt = 1.0 / sampleRate;
  FHpA = rc / (rc + dt);
  const auto steps = [&](double seconds) {
    return std::max<std::int64_t>(1, std::llround(seconds * sampleRate / HumStepSamples));
  };
  const std::int64_t first = std::max<std::int64_t>(0, firstSample);
  FStep = first / HumStepSamples;
  FStepLeft = HumStepSamples - first % HumStepSamples;
  FHumSteps.assign(static_cast<std::size_t>(steps(HumPowerSeconds)), 0);
  FPowerSteps = FHumSteps;
  FTurnSteps = steps(NotchTurnSeconds);
  FWarmSteps = std::min(FTurnSteps - 1, steps(NotchWarmSeconds));
  // Notches (RBJ cookbook): zeros on the unit circle at each harmonic, poles just inside.
  for (std::size_t n = 0; n < HumNotches; ++n) {
    const double hz = HumHarmonics[n] * limits.MainsHz;  // far below Nyquist at every rate read
    const double w = 2 * std::numbers::pi * hz / sampleRate;
    const double alpha = std::sin(w) / (2 * limits.NotchQ);
    const double a0 = 1 + alpha;
    TSection& s = FNotches[0][n];
    s.B0 = 1 / a0;
    s.B1 = -2 * std::cos(w) / a0;
    s.B2 = s.B0;
    s.A1 = s.B1;
    s.A2 = (1 - alpha) / a0;
  }
  FNotches[1] = FNotches[0];
  // The low-pass corner stays clear of Nyquist at low rates.
  const double fc = std::min(limits.HighHz, 0.42 * sampleRate);
  const double k = std::tan(std::numbers::pi * fc / sampleRate);
  const double q = std::numbers::sqrt2 / 2;
  const double norm = 1 / (1 + k / q + k * k);
  FLowPass.B0 = k * k * norm;
  FLowPass.B1 = 2 * FLowPass.B0;
  FLowPass.B2 = FLowPass.B0;
  FLowPass.A1 = 2 * (k * k - 1) * norm;
  FLowPass.A2 = (1 - k / q + k * k) * norm;
}

namespace {

// Which set of notches is in use in hum step `step`.
std::size_t NotchSetOf(std::int64_t step, std::int64_t turn) { return static_cast<std::size_t>(step / turn % 2); }

}  // namespace

template <bool Notched, bool Warm>
void TBandFilter::Run(const float* in, std::size_t i, std::size_t end, float* out, std::vector<std::size_t>& damaged,
                      TNotches& use, TNotches& next) {
  static_assert(HumNotches == 3, "the loop below runs the notches one by one");
  // Locals keep the loop in registers.
  double hpX = FHpX, hpY = FHpY;
  const double hpA = FHpA;
  float input = FLastInput;
  TSection u0 = use[0], u1 = use[1], u2 = use[2], w0 = next[0], w1 = next[1], w2 = next[2];
  TSection lowPass = FLowPass;
  double humSum = FHumSum, powerSum = FPowerSum;
  for (; i < end; ++i) {
    // One sample that is no number would leave the filters' state NaN for good, and a
    // huge one would overflow it: the rest of the recording would be lost.
    const float x = in[i];
    if (std::isfinite(x)) [[likely]] input = std::clamp(x, -1.0f, 1.0f);
    else damaged.push_back(i);
    // High-pass: y = a * (y + x - x_prev).
    const double h = hpA * (hpY + input - hpX);
    hpX = input;
    hpY = h;
    // Hum is measured at its fundamental; the notches of its harmonics run only where
    // it was found.
    const double fundamentalOut = u0.Step(h);
    const double hum = h - fundamentalOut;
    humSum += hum * hum;
    powerSum += h * h;
    if constexpr (Notched) out[i] = static_cast<float>(lowPass.Step(u2.Step(u1.Step(fundamentalOut))));
    else out[i] = static_cast<float>(lowPass.Step(h));
    if constexpr (Warm) {
      const double nextOut = w0.Step(h);
      if constexpr (Notched) w2.Step(w1.Step(nextOut));
    }
  }
  use = {u0, u1, u2};
  next = {w0, w1, w2};
  FLowPass = lowPass;
  FHumSum = humSum;
  FPowerSum = powerSum;
  FHpX = hpX;
  FHpY = hpY;
  FLastInput = input;
}

void TBandFilter::Process(const float* in, std::size_t count, std::vector<float>& out,
                          std::vector<std::size_t>& damaged) {
  out.resize(count);
  float* const o = out.data();
  std::size_t i = 0;
  while (i < count) {
    // The rest of the hum step, with the notches as the step before decided.
    const std::size_t end = i + static_cast<std::size_t>(std::min(FStepLeft, static_cast<std::int64_t>(count - i)));
    const std::size_t inUse = NotchSetOf(FStep, FTurnSteps);
    TNotches &use = FNotches[inUse], &next = FNotches[1 - inUse];
    const bool warm = FStep % FTurnSteps >= FTurnSteps - FWarmSteps;
    const bool notched = FNotched;
    if (notched) warm ? Run<true, true>(in, i, end, o, damaged, use, next) : Run<true, false>(in, i, end, o, damaged, use, next);
    else warm ? Run<false, true>(in, i, end, o, damaged, use, next) : Run<false, false>(in, i, end, o, damaged, use, next);
    FStepLeft -= static_cast<std::int64_t>(end - i);
    i = end;
    if (FStepLeft > 0) break;
    // The step is over: the share over the last steps decides the next one, the sums
    // taken in the ring's order, whatever step came first.
    const auto ring = static_cast<std::size_t>(FStep % static_cast<std::int64_t>(FHumSteps.size()));
    FHumSteps[ring] = FHumSum;
    FPowerSteps[ring] = FPowerSum;
    double hum = 0, power = 0;
    for (std::size_t k = 0; k < FHumSteps.size(); ++k) {
      hum += FHumSteps[k];
      power += FPowerSteps[k];
    }
    FNotched = notched ? hum > HumOffShare * power : hum > HumOnShare * power;
    if (notched && !FNotched)
      for (TNotches& set : FNotches) {
        set[1].Clear();
        set[2].Clear();
      }
    FHumSum = FPowerSum = 0;
    FStepLeft = HumStepSamples;
    ++FStep;
    // A set whose turn is over is cleared for its next one.
    if (FStep % FTurnSteps == 0)
      for (TSection& s : FNotches[1 - NotchSetOf(FStep, FTurnSteps)]) s.Clear();
  }
}

}  // namespace bandlauf
