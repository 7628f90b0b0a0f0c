// SPDX-License-Identifier: MIT
// Tells the kind of a wave (0 bit, 1 bit or sync, separator) from its length relative to
// the current sync wave length, and how clearly it is that kind.
#pragma once

#include "tape/timings.h"

namespace bandlauf {

enum class TWaveKind { wkZero, wkOne, wkSep, wkInvalid };

struct TWaveClass {
  TWaveKind Kind = TWaveKind::wkInvalid;
  // 0 on a decision boundary, 1 at the kind's own length (or beyond it, away from
  // every boundary).
  float Margin = 0;
};

// The three wave lengths of a timing relative to its sync wave, with the boundaries
// between them halfway on a logarithmic scale (a speed error stretches all alike).
class TWaveClassifier {
public:
  explicit TWaveClassifier(const TTapeTiming& timing);

  // ratio: the wave's length divided by the sync wave's length (for a half wave, twice
  // its length).
  TWaveClass KindOfWave(double ratio) const;
  // The kind alone, as KindOfWave gives it, without a logarithm: the ratio against the
  // boundaries taken back to ratios once (wkInvalid where KindOfWave has no kind).
  TWaveKind KindOnly(double ratio) const {
    if (!(ratio > 0) || ratio < FLowRatio || ratio > FHighRatio) return TWaveKind::wkInvalid;
    return ratio < FZeroOneRatio ? TWaveKind::wkZero : ratio < FOneSepRatio ? TWaveKind::wkOne : TWaveKind::wkSep;
  }
  // The length of a wave of kind relative to the sync wave.
  double Nominal(TWaveKind kind) const;

private:
  double FZero, FSep;                     // logarithms of the nominal ratios
  double FLow, FZeroOne, FOneSep, FHigh;  // logarithmic boundaries
  double FLowRatio, FZeroOneRatio, FOneSepRatio, FHighRatio;  // the same as ratios
};

}  // namespace bandlauf
