// SPDX-License-Identifier: MIT
// Conditions a recording for wave detection: keeps the band the tape signal lives in and
// drops DC offset, slow drift, mains hum with its harmonics and the noise above the
// signal's harmonics. One stage that every reading path of a channel shares.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "common/bytes.h"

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
// The powers are summed in steps of this many samples counted from the recording's
// first sample, and after each step the share over the steps of the last
// HumPowerSeconds decides the notches for the next one (against the decision before it,
// for the hysteresis): a filter started anywhere decides as one pass does once a share
// was clear of the hysteresis, while a measure that follows the powers with a time
// constant never forgets its start down to the last bit.
inline constexpr std::int64_t HumStepSamples = 256;

// The notches' poles lie so close to the unit circle that two runs from different starts
// never come to the same bits either (their rounding rings on). So the notches run in
// two sets taking turns, each cleared before it starts, and one pass and a filter
// started anywhere come to the very same state (a piece of a recording is read on its
// own): a set is in use for NotchTurnSeconds, and runs NotchWarmSeconds before it (ten
// of the first notch's time constants: what its start leaves is 3e-5 of the hum's level
// when it takes over). Counted in hum steps from the recording's start.
inline constexpr double NotchTurnSeconds = 2;
inline constexpr double NotchWarmSeconds = 0.4;

// The index among the samples kept (every `every`-th of the recording) of the first one
// at or after sample firstSample.
inline std::int64_t FirstKept(std::int64_t firstSample, int every) {
  return (std::max<std::int64_t>(0, firstSample) + every - 1) / every;
}

// The stage: a second-order Butterworth low-pass at the recording's rate, then (at every
// `every`-th sample, where the rate leaves room to thin: nothing above the low-pass's
// corner is left to fold back) a first-order high-pass (removes DC and drift without
// ringing, so a long half wave sags but never crosses zero by itself) and the hum
// notches. Below the notches' own width around each harmonic, the band's waves are
// delayed alike to within a few hundredths of a millisecond.
class TBandFilter {
public:
  // firstSample: the index in the recording of the first sample conditioned (the hum's
  // steps and the notches' turns count from the recording's start). every: the samples
  // conditioned are those whose index in the recording is a multiple of it.
  TBandFilter(double sampleRate, std::int64_t firstSample = 0, int every = 1, const TBandLimits& limits = BandLimits);

  // Conditions count samples: appends nothing, but sets out to the conditioned samples
  // whose index is a multiple of every (at the rate sampleRate / every). Samples beyond
  // -1..1 are clipped; a sample that is NaN or infinite is taken as the finite one
  // before it, and the index (within out) of the conditioned sample at or after it is
  // appended to damaged, so that what it carries can be held in doubt (a damaged sample
  // after the last one of out marks the first of the next call).
  // withDc (where given): the same samples with what the high-pass took added back, so
  // that DC and drift are kept. A recording's waves keep their own zero line there:
  // under a sharp dropout the high-pass still holds the mean of the strong waves before
  // it, while the weak waves in it lie around the true zero.
  void Process(const float* in, std::size_t count, std::vector<float>& out, std::vector<std::size_t>& damaged,
               std::vector<float>* withDc = nullptr);
  // Two filters in the same state give the same output for the same samples. Started
  // apart, they come to the same state once the high-pass and the low-pass have
  // forgotten their start down to the last bit (a fraction of a second), the notches
  // took a turn that started after both (at most 2.4 s) and a hum share was clear of
  // the hysteresis.
  bool operator==(const TBandFilter&) const = default;
  // The state as bytes, for a copy of the same program to go on from it (Load into a
  // filter made for the same rate and thinning).
  void Save(TBytesOut& out) const;
  void Load(TBytesIn& in);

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
    void Clear() { X1 = X2 = Y1 = Y2 = 0; }
    bool operator==(const TSection&) const = default;
  };

  using TNotches = std::array<TSection, HumNotches>;
  // Conditions the samples of in from i on that give out[j..end), all within one hum
  // step: the notches in use are use, next the set that takes over next, run along when
  // Warm. Leaves i after the last sample read. At most HumStepSamples at once.
  template <bool Notched, bool Warm>
  void Run(const float* in, std::size_t& i, std::size_t j, std::size_t end, float* out, float* withDc,
           std::vector<std::size_t>& damaged, TNotches& use, TNotches& next);

  double FHpA = 0, FHpX = 0, FHpY = 0;
  // The notches' two sets, each with the harmonics' notches after the first.
  std::array<TNotches, 2> FNotches{};
  TSection FLowPass;
  // The power in the first notch's band and in all, summed over the step so far, and
  // over each of the last steps (a ring, by the step's index).
  double FHumSum = 0, FPowerSum = 0;
  std::vector<double> FHumSteps, FPowerSteps;
  std::int64_t FStepLeft = HumStepSamples;  // samples left of this step
  std::int64_t FStep = 0;                   // its index, from the recording's start
  std::int64_t FTurnSteps = 1, FWarmSteps = 0;
  // Hum found: the notches are in. The harmonics' notches are cleared when they go
  // out, so that they hold nothing of an earlier stretch of hum.
  bool FNotched = false;
  float FLastInput = 0;  // the last sample that was a finite number, clipped
  int FEvery = 1;
  int FToNext = 0;              // samples to take before the next one conditioned
  bool FDamagePending = false;  // a sample since the last one conditioned was no number
};

}  // namespace bandlauf
