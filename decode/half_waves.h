// SPDX-License-Identifier: MIT
// Finds the half waves of a conditioned recording (the band filter's output): the
// stretches between two zero crossings of opposite direction, at any level and either
// polarity.
#pragma once

#include <cstdint>
#include <vector>


namespace bandlauf {

// One half wave, or a gap: no crossing for longer than any wave of the signal lasts.
struct THalfWave {
  double End = 0;     // sample position (with fraction) of the zero crossing that ends it
  float Length = 0;   // samples since the crossing before
  bool Gap = false;   // a gap: End is where it was noticed, Length how long it had lasted
  // A sample since the half wave before was no number or infinite (a broken file or
  // driver): it was taken as the sample before it, and what the half wave carries is in doubt.
  bool Damaged = false;
};

// How a detector weighs a crossing against noise: its threshold beyond the middle line
// as a share of the recent level, and how fast that level forgets. The middle line is
// zero, or (Centred) the middle between the highest and the lowest level of the last
// moments, which close in on each other within LevelSeconds.
struct TDetectorTuning {
  float Hysteresis;
  double LevelSeconds;
  bool Centred = false;
};

// Steady against noise: a crossing counts once the signal passes 15 % of a peak level
// that forgets within 10 ms. Low even so, because behind a deck's high-pass the peak
// comes from the overshoot after a long half wave, while the level of the waves after
// it may have sagged to a fraction of it.
inline constexpr TDetectorTuning SteadyTuning{0.15f, 0.01};
// Quick to follow the level: 5 % of a peak level that forgets within 1 ms, so that the
// waves under a dropout's fast fall and weak waves beside strong ones keep their
// crossings (noise adds more of its own).
inline constexpr TDetectorTuning QuickTuning{0.05f, 0.001};
// Centred on the waves themselves: under a dropout 25 dB deep or more, the band filter's
// high-pass still holds the mean of the strong waves before it for milliseconds (the
// encoder's waves are not quite symmetric: halves of 10 and 11 samples), and that offset
// alone is larger than the weak waves, so one side of them never crosses zero. Measured
// against the middle of a level that closes in within 0.4 ms, they do; a half wave
// longer than about twice that (none is) would be cut in two.
inline constexpr TDetectorTuning CentredTuning{0.05f, 0.0004, true};
// On the recording's own zero line, as the machine's comparator sees it (the band
// filter's samples with DC kept): quick as QuickTuning, with a level that forgets within
// 0.4 ms. Under a sharp dropout 30 dB deep the weak waves cross there from the first
// one after the fall, where the high-pass's memory of the strong waves holds them off
// zero for milliseconds and the centred middle closes in on them too late for a byte.
inline constexpr TDetectorTuning ZeroLineTuning{0.05f, 0.0004};

// A crossing counts once the signal has gone beyond a threshold on the other side
// (a fraction of the recent peak level), so noise around the zero line adds no half
// waves; the place of the crossing is the last true zero crossing before, interpolated
// between samples.
class THalfWaveDetector {
public:
  THalfWaveDetector(double sampleRate, const TDetectorTuning& tuning = SteadyTuning);

  // Takes count conditioned samples and appends the half waves they complete to out.
  // damaged: the indices (ascending, within this call) of samples that were no number
  // before the band filter; the half wave they fall into is marked Damaged.
  void Push(const float* conditioned, std::size_t count, const std::vector<std::size_t>& damaged,
            std::vector<THalfWave>& out);
  // Before the first Push: the index in the recording of the first sample it takes, for a
  // detector that reads from the middle of a recording (its places count from the start).
  void StartAt(std::int64_t sample) { FPos = sample; }
  // Two detectors in the same state find the same half waves in the same samples.
  bool operator==(const THalfWaveDetector&) const = default;

private:
  template <bool Centred>
  void Run(const float* conditioned, std::size_t count, const std::vector<std::size_t>& damaged,
           std::vector<THalfWave>& out);

  bool FCentred;
  float FHysteresis;
  float FDecay;          // per-sample decay of the peak level; centred: the share of the
                         // distance between highest and lowest level closed per sample
  std::int64_t FGapSamples;
  std::int64_t FPos = 0;  // index of the next sample
  float FPrev = 0;
  bool FDamaged = false;  // a sample was no number since the last half wave
  float FPeak = 0;
  float FHigh = 0, FLow = 0;  // centred: the recent highest and lowest level
  int FSide = 0;  // -1, 0 (nothing seen yet) or 1
  double FLastUp = 0, FLastDown = 0, FLastEdge = 0;
  bool FGapReported = false;
};

}  // namespace bandlauf
