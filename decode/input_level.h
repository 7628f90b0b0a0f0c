// SPDX-License-Identifier: MIT
// The level of a recording's input as it arrives: peak and RMS of each chunk, and
// whether the input clips or stays too quiet to be read. Pure rules on samples, for
// every front end that records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace bandlauf {

// Clipping: more than ClipShare of the samples of the last ClipSeconds lie within
// ClipMargin of full scale (a level that high means the peaks are cut off).
inline constexpr double ClipMargin = 0.001;
inline constexpr double ClipShare = 0.01;
inline constexpr double ClipSeconds = 1.0;
// Too quiet: no peak above QuietDbfs for QuietSeconds.
inline constexpr double QuietDbfs = -40.0;
inline constexpr double QuietSeconds = 3.0;

// What the input was like.
struct TLevelReading {
  double PeakDbfs = -120;  // of the last chunk; -120 stands for silence
  double RmsDbfs = -120;
  bool Clipping = false;
  bool TooQuiet = false;
  double Seconds = 0;  // of input so far
};

// The level as every front end shows it: "-12 dBFS (RMS -20)", whole decibels.
std::string LevelText(const TLevelReading& reading);

// The German warning for a reading, empty when the level is fine.
std::string LevelWarning(const TLevelReading& reading);

class TInputLevel {
public:
  explicit TInputLevel(double sampleRate);

  // Samples in the range -1 to 1; returns the reading after them.
  TLevelReading Add(const float* samples, std::size_t count);

private:
  // The input is judged in slices of a tenth of a second.
  struct TSlice {
    std::int64_t Samples = 0;
    std::int64_t NearFull = 0;
    float Peak = 0;
  };
  void Close();

  double FRate;
  std::int64_t FSliceLength;
  std::int64_t FTotal = 0;
  TSlice FOpen;
  std::deque<TSlice> FSlices;  // the closed slices of the last QuietSeconds
  TLevelReading FReading;
};

}  // namespace bandlauf
