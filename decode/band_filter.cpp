// SPDX-License-Identifier: MIT
// The band filter: coefficients and the run over a slice of samples.
#include "decode/band_filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bandlauf {

TBandFilter::TBandFilter(double sampleRate, const TBandLimits& limits) {
  const double rc = 1.0 / (2 * std::numbers::pi * limits.LowHz);
  const double dt = 1.0 / sampleRate;
  FHpA = rc / (rc + dt);
  FPowerFollow = 1 / (HumPowerSeconds * sampleRate);
  // Notches (RBJ cookbook): zeros on the unit circle at each harmonic, poles just inside.
  for (std::size_t n = 0; n < HumNotches; ++n) {
    const double hz = HumHarmonics[n] * limits.MainsHz;  // far below Nyquist at every rate read
    const double w = 2 * std::numbers::pi * hz / sampleRate;
    const double alpha = std::sin(w) / (2 * limits.NotchQ);
    const double a0 = 1 + alpha;
    TSection& s = FNotches[n];
    s.B0 = 1 / a0;
    s.B1 = -2 * std::cos(w) / a0;
    s.B2 = s.B0;
    s.A1 = s.B1;
    s.A2 = (1 - alpha) / a0;
  }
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

void TBandFilter::Process(const float* in, std::size_t count, std::vector<float>& out,
                          std::vector<std::size_t>& damaged) {
  static_assert(HumNotches == 3, "the loop below runs the notches one by one");
  out.resize(count);
  float* const o = out.data();
  // Locals keep the loop in registers.
  double hpX = FHpX, hpY = FHpY;
  const double hpA = FHpA;
  float input = FLastInput;
  TSection n0 = FNotches[0], n1 = FNotches[1], n2 = FNotches[2];
  TSection lowPass = FLowPass;
  double humPower = FHumPower, power = FPower;
  const double follow = FPowerFollow;
  bool notched = FNotched;
  for (std::size_t i = 0; i < count; ++i) {
    // One sample that is no number would leave the filters' state NaN for good, and a
    // huge one would overflow it: the rest of the recording would be lost.
    const float x = in[i];
    if (std::isfinite(x)) [[likely]] input = std::clamp(x, -1.0f, 1.0f);
    else damaged.push_back(i);
    // High-pass: y = a * (y + x - x_prev).
    const double h = hpA * (hpY + input - hpX);
    hpX = input;
    hpY = h;
    // Hum is measured at its fundamental; the notches of its harmonics run only where it
    // was found.
    const double fundamentalOut = n0.Step(h);
    const double hum = h - fundamentalOut;
    humPower += (hum * hum - humPower) * follow;
    power += (h * h - power) * follow;
    o[i] = static_cast<float>(lowPass.Step(notched ? n2.Step(n1.Step(fundamentalOut)) : h));
    // Decided now and then only: the comparison would cost as much as a notch.
    if ((i & 255) == 0) notched = notched ? humPower > HumOffShare * power : humPower > HumOnShare * power;
  }
  FHumPower = humPower;
  FPower = power;
  FNotched = notched;
  FHpX = hpX;
  FHpY = hpY;
  FLastInput = input;
  FNotches = {n0, n1, n2};
  FLowPass = lowPass;
}

}  // namespace bandlauf
