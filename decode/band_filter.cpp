// SPDX-License-Identifier: MIT
// Coefficients of the band filter.
#include "decode/band_filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bandlauf {

TBandFilter::TBandFilter(double sampleRate, double lowHz, double highHz) {
  const double rc = 1.0 / (2 * std::numbers::pi * lowHz);
  const double dt = 1.0 / sampleRate;
  FHpA = static_cast<float>(rc / (rc + dt));
  // The low-pass corner stays clear of Nyquist at low rates.
  const double fc = std::min(highHz, 0.42 * sampleRate);
  const double k = std::tan(std::numbers::pi * fc / sampleRate);
  const double q = std::numbers::sqrt2 / 2;
  const double norm = 1 / (1 + k / q + k * k);
  FB0 = static_cast<float>(k * k * norm);
  FB1 = 2 * FB0;
  FB2 = FB0;
  FA1 = static_cast<float>(2 * (k * k - 1) * norm);
  FA2 = static_cast<float>((1 - k / q + k * k) * norm);
}

}  // namespace bandlauf
