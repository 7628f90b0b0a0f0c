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

void TBandFilter::Process(const float* in, std::size_t count, std::vector<float>& out,
                          std::vector<std::size_t>& damaged) {
  static_assert(HumNotches == 3, "the loop below runs the notches one by one");
  out.resize(count);
  float* const o = out.data();
  // Locals keep the loop in registers.
  double hpX = FHpX, hpY = FHpY;
  const double hpA = FHpA;
  float input = FLastInput;
  TSection lowPass = FLowPass;
  double humSum = FHumSum, powerSum = FPowerSum;
  // The rest of the hum block, with the notches as the block before decided: the set in
  // use (u0..u2) and the one that takes over next (w0..w2) when it runs already.
  const auto run = [&](std::size_t i, std::size_t end, bool notched, bool warm, TSection& u0, TSection& u1,
                       TSection& u2, TSection& w0, TSection& w1, TSection& w2) {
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
      o[i] = static_cast<float>(lowPass.Step(notched ? u2.Step(u1.Step(fundamentalOut)) : h));
      if (warm) {
        const double next = w0.Step(h);
        if (notched) w2.Step(w1.Step(next));
      }
    }
  };
  TNotches set0 = FNotches[0], set1 = FNotches[1];
  std::size_t i = 0;
  while (i < count) {
    const std::size_t end = i + static_cast<std::size_t>(std::min(FStepLeft, static_cast<std::int64_t>(count - i)));
    const bool notched = FNotched;
    const bool warm = FStep % FTurnSteps >= FTurnSteps - FWarmSteps;
    if (NotchSetOf(FStep, FTurnSteps) == 0) run(i, end, notched, warm, set0[0], set0[1], set0[2], set1[0], set1[1], set1[2]);
    else run(i, end, notched, warm, set1[0], set1[1], set1[2], set0[0], set0[1], set0[2]);
    FStepLeft -= static_cast<std::int64_t>(end - i);
    i = end;
    if (FStepLeft > 0) break;
    // The step is over: the share over the last steps decides the next one, the sums
    // taken in the ring's order, whatever step came first.
    const auto ring = static_cast<std::size_t>(FStep % static_cast<std::int64_t>(FHumSteps.size()));
    FHumSteps[ring] = humSum;
    FPowerSteps[ring] = powerSum;
    double hum = 0, power = 0;
    for (std::size_t k = 0; k < FHumSteps.size(); ++k) {
      hum += FHumSteps[k];
      power += FPowerSteps[k];
    }
    FNotched = notched ? hum > HumOffShare * power : hum > HumOnShare * power;
    if (notched && !FNotched)
      for (TNotches* set : {&set0, &set1}) {
        set->at(1).Clear();
        set->at(2).Clear();
      }
    humSum = powerSum = 0;
    FStepLeft = HumStepSamples;
    ++FStep;
    // A set whose turn is over is cleared for its next one.
    if (FStep % FTurnSteps == 0)
      for (TSection& s : NotchSetOf(FStep, FTurnSteps) == 0 ? set1 : set0) s.Clear();
  }
  FNotches = {set0, set1};
  FHumSum = humSum;
  FPowerSum = powerSum;
  FHpX = hpX;
  FHpY = hpY;
  FLastInput = input;
  FLowPass = lowPass;
}

}  // namespace bandlauf
