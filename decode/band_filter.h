// SPDX-License-Identifier: MIT
// Conditions a recording for wave detection: keeps the band the tape signal lives in and
// drops DC offset, slow drift, hum and the noise above the signal's harmonics.
#pragma once

namespace bandlauf {

// A first-order high-pass (removes DC and drift without ringing, so a long half wave
// sags but never crosses zero by itself) followed by a second-order
// Butterworth low-pass. Both delay the signal by well under a tenth of a millisecond
// at the waves' frequencies, far below the resolution of reported places.
class TBandFilter {
public:
  TBandFilter(double sampleRate, double lowHz, double highHz);

  float Step(float x) {
    // High-pass: y = a * (y + x - x_prev).
    const float h = FHpA * (FHpY + x - FHpX);
    FHpX = x;
    FHpY = h;
    // Low-pass, transposed direct form II.
    const float y = FB0 * h + FZ1;
    FZ1 = FB1 * h - FA1 * y + FZ2;
    FZ2 = FB2 * h - FA2 * y;
    return y;
  }

private:
  float FHpA = 0, FHpX = 0, FHpY = 0;
  float FB0 = 0, FB1 = 0, FB2 = 0, FA1 = 0, FA2 = 0, FZ1 = 0, FZ2 = 0;
};

}  // namespace bandlauf
