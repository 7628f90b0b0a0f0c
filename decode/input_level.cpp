// SPDX-License-Identifier: MIT
// Peak and RMS of each chunk of input, and the clipping and too-quiet rules over them.
#include "decode/input_level.h"

#include <algorithm>
#include <cmath>

namespace bandlauf {

namespace {

constexpr double SilenceDbfs = -120;
constexpr int SlicesPerSecond = 10;

// Zero never reaches log10, and tiny values are clamped: 0.5 gives about -6, while 1e-7 would give
// -140 and comes back as -120.
double Dbfs(double linear) { return linear > 0 ? std::max(SilenceDbfs, 20 * std::log10(linear)) : SilenceDbfs; }

}  // namespace

std::string LevelText(const TLevelReading& reading) {
  const auto whole = [](double db) { return std::to_string(static_cast<long long>(std::lround(db))); };
  return whole(reading.PeakDbfs) + " dBFS (RMS " + whole(reading.RmsDbfs) + ")";
}

std::string LevelWarning(const TLevelReading& reading) {
  if (reading.Clipping) return "Übersteuert: den Eingang leiser stellen";
  if (reading.TooQuiet) return "Zu leise: den Eingang lauter stellen oder die Quelle prüfen";
  return {};
}

// At 44100 Hz a slice is 4410 samples. The minimum of 1 matters because Add closes a slice on an
// exact match after counting up, which a length of 0 would never meet.
TInputLevel::TInputLevel(double sampleRate)
    : FRate(sampleRate), FSliceLength(std::max<std::int64_t>(1, std::llround(sampleRate / SlicesPerSecond))) {}

TLevelReading TInputLevel::Add(const float* samples, std::size_t count) {
  // Keeps the previous reading and avoids dividing by a zero count below.
  if (count == 0) return FReading;
  const float nearFull = static_cast<float>(1 - ClipMargin);
  float peak = 0;
  double squares = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const float a = std::fabs(samples[i]);
    peak = std::max(peak, a);
    squares += static_cast<double>(samples[i]) * samples[i];
    // The open slice outlives the call, so slice borders don't depend on chunk sizes, unlike peak
    // and squares, which start anew with each chunk.
    FOpen.Peak = std::max(FOpen.Peak, a);
    FOpen.NearFull += a >= nearFull;
    if (++FOpen.Samples == FSliceLength) Close();
  }
  FTotal += static_cast<std::int64_t>(count);
  FReading.Seconds = FRate > 0 ? static_cast<double>(FTotal) / FRate : 0;
  FReading.PeakDbfs = Dbfs(peak);
  FReading.RmsDbfs = Dbfs(std::sqrt(squares / static_cast<double>(count)));
  return FReading;
}

// A slice is full: the judgements move on by a tenth of a second.
void TInputLevel::Close() {
  FSlices.push_back(FOpen);
  FOpen = {};
  const auto quietSlices = static_cast<std::size_t>(std::lround(QuietSeconds * SlicesPerSecond));
  const auto clipSlices = static_cast<std::size_t>(std::lround(ClipSeconds * SlicesPerSecond));
  while (FSlices.size() > std::max(quietSlices, clipSlices)) FSlices.pop_front();

  std::int64_t samples = 0;
  std::int64_t nearFull = 0;
  // The min keeps the unsigned subtraction from wrapping while few slices exist: with 4 it starts
  // at 0, with 30 at 20.
  for (std::size_t i = FSlices.size() - std::min(FSlices.size(), clipSlices); i < FSlices.size(); ++i) {
    samples += FSlices[i].Samples;
    nearFull += FSlices[i].NearFull;
  }
  // For a full second at 44100 Hz, 442 near-full samples set this and 441 don't.
  FReading.Clipping = static_cast<double>(nearFull) > ClipShare * static_cast<double>(samples);

  const double quietPeak = std::pow(10.0, QuietDbfs / 20);
  // The size test must come first: it keeps end() minus 30 inside the deque, and holds the warning
  // back for the first three seconds.
  FReading.TooQuiet = FSlices.size() >= quietSlices &&
                      std::all_of(FSlices.end() - static_cast<std::ptrdiff_t>(quietSlices), FSlices.end(),
                                  [&](const TSlice& s) { return s.Peak < quietPeak; });
}

}  // namespace bandlauf
