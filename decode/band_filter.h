// SPDX-License-Identifier: MIT
// Conditions a recording for wave detection: keeps the band the tape signal lives in and
// drops DC offset, slow drift, mains hum with its harmonics and the noise above the
// signal's harmonics. One stage that every reading path of a channel shares.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <vector>

namespace bandlauf {

// The mains hum's harmonics that are notched out: the odd ones, which a transformer's
// stray field puts into a deck's head and amplifier.
inline constexpr int HumHarmonics[] = {1, 3, 5};
inline constexpr std::size_t HumNotches = std::size(HumHarmonics);

// The band's edges and the mains hum taken out, in one place.
struct TBandLimits {
  double LowHz;    // first-order high-pass: DC and drift
  double HighHz;   // second-order Butterworth low-pass: noise above the waves' harmonics
  double MainsHz;  // the mains frequency whose harmonics (HumHarmonics) are notched out
  double NotchQ;   // each notch's centre frequency over its width
};

// The signal's band. The high-pass only takes out DC and drift: the crossings are steep,
// while a higher corner would make long half waves sag further towards zero on top of
// what a deck's own high-pass already does, and noise then adds crossings there. Hum
// and its harmonics (near or above the signal's level on a bad deck, and the 1-bit's
// crossings vanish under them) are taken out by narrow notches instead, which hardly
// move the crossings of the separator, the longest wave (565 Hz at the slowest). The
// low-pass keeps the harmonics that make the crossings steep.
inline constexpr TBandLimits BandLimits{50, 5000, 50, 6};

// The notches are only put in where hum is found: they take the signal's own share in
// their bands out as well (a byte's waves repeat at 100 to 200 Hz), and what they take
// rings on for tens of milliseconds, which is more than the waves under a dropout
// stand. Hum is found at its fundamental: when the band of the first notch holds this
// share of the power (with some hysteresis), measured over about HumPowerSeconds. The
// signal's own share there stays under 0.0003; hum 12 dB under the signal's RMS level
// (read as well without the notches) gives 0.017 to 0.022, hum 6 dB under it (not read
// without them) 0.058 to 0.075.
inline constexpr double HumOnShare = 0.03;
inline constexpr double HumOffShare = 0.02;
inline constexpr double HumPowerSeconds = 0.1;

// The stage: a first-order high-pass (removes DC and drift without ringing, so a long
// half wave sags but never crosses zero by itself), the hum notches, and a second-order
// Butterworth low-pass. Below the notches' own width around each harmonic, the band's
// waves are delayed alike to within a few hundredths of a millisecond.
class TBandFilter {
public:
  TBandFilter(double sampleRate, const TBandLimits& limits = BandLimits);

  // Conditions count samples into out (resized to count). Samples beyond -1..1 are
  // clipped; a sample that is NaN or infinite is taken as the finite one before it, and
  // its index (within this call) is appended to damaged, so that what it carries can be
  // held in doubt.
  void Process(const float* in, std::size_t count, std::vector<float>& out, std::vector<std::size_t>& damaged);
  // Two filters in the same state give the same output for the same samples.
  bool operator==(const TBandFilter&) const = default;

private:
  // A second-order section in direct form I, in double: the notches' poles lie close to
  // the unit circle at high sample rates. Only the last term waits for the output before.
  struct TSection {
    double B0 = 1, B1 = 0, B2 = 0, A1 = 0, A2 = 0;
    double X1 = 0, X2 = 0, Y1 = 0, Y2 = 0;
    double Step(double x) {
      const double y = B0 * x + B1 * X1 + B2 * X2 - A2 * Y2 - A1 * Y1;
      X2 = X1;
      X1 = x;
      Y2 = Y1;
      Y1 = y;
      return y;
    }
    bool operator==(const TSection&) const = default;
  };

  double FHpA = 0, FHpX = 0, FHpY = 0;
  std::array<TSection, HumNotches> FNotches{};
  TSection FLowPass;
  // The power in the notches' bands and in all, each a mean over about HumPowerSeconds.
  double FHumPower = 0, FPower = 0, FPowerFollow = 0;
  bool FNotched = false;  // hum found: the notches are in
  float FLastInput = 0;  // the last sample that was a finite number, clipped
};

}  // namespace bandlauf
