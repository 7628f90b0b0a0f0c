// SPDX-License-Identifier: MIT
// The wave classifier.
#include "decode/wave_classes.h"

#include <algorithm>
#include <cmath>

namespace bandlauf {

// Turns a timing into boundaries on a logarithmic scale where the sync wave lies at 0, shorter
// waves below and longer ones above. KindOfWave compares logarithms and also grades the result;
// the boundaries are turned back into ratios for comparing without a logarithm.
TWaveClassifier::TWaveClassifier(const TTapeTiming& timing)
    : FZero(std::log(static_cast<double>(timing.ZeroSamples) / timing.OneSamples)),
      FSep(std::log(static_cast<double>(timing.SepSamples) / timing.OneSamples)) {
  FZeroOne = FZero / 2;
  FOneSep = FSep / 2;
  // As far beyond the outer kinds as their inner boundaries are inside.
  FLow = FZero + FZero / 2;
  // With a separator twice the sync wave's length, the inner boundary is at ratio 1.41 and this
  // one at 2.83.
  FHigh = FSep + FSep / 2;
  FLowRatio = std::exp(FLow);
  FZeroOneRatio = std::exp(FZeroOne);
  FOneSepRatio = std::exp(FOneSep);
  FHighRatio = std::exp(FHigh);
  FZeroRatio = std::exp(FZero);
  FSepRatio = std::exp(FSep);
}

double TWaveClassifier::Nominal(TWaveKind kind) const {
  switch (kind) {
    case TWaveKind::wkZero: return FZeroRatio;
    case TWaveKind::wkSep: return FSepRatio;
    default: return 1;
  }
}

TWaveClass TWaveClassifier::KindOfWave(double ratio) const {
  if (!(ratio > 0)) return {};
  const double r = std::log(ratio);
  auto margin = [r](double low, double nominal, double high) {
    // Falls linearly from 1 at the nominal length to 0 at either boundary, each side scaled by its
    // own width.
    const double m = r < nominal ? (r - low) / (nominal - low) : (high - r) / (high - nominal);
    return static_cast<float>(std::clamp(m, 0.0, 1.0));
  };
  if (r < FLow || r > FHigh) return {};
  if (r < FZeroOne) return {TWaveKind::wkZero, margin(FLow, FZero, FZeroOne)};
  if (r < FOneSep) return {TWaveKind::wkOne, margin(FZeroOne, 0, FOneSep)};
  return {TWaveKind::wkSep, margin(FOneSep, FSep, FHigh)};
}

}  // namespace bandlauf
