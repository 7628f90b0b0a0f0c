// SPDX-License-Identifier: MIT
// The tape signal encoder: half wave -> wave -> byte -> block -> tape, into the sample
// buffer of a run, which goes to the run's sink each time it is full.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "signal/sample_sink.h"
#include "tape/tape_image.h"
#include "tape/timings.h"

namespace bandlauf {

// The volume control: positions VolumeMin..VolumeMax, VolumeDefault at the start.
inline constexpr int VolumeMin = 0;
inline constexpr int VolumeMax = 7;
inline constexpr int VolumeDefault = 4;

// The magnitude of the signal at a volume position: 2*p*p.
constexpr std::int8_t VolumeMagnitude(int position) { return static_cast<std::int8_t>(2 * position * position); }

inline constexpr std::int32_t SampleBufSize = SampleRate;  // one second of signal

// One encoder: its level, the timing of its run, its sample buffer and its sink. Each
// encoder is independent of every other, so several may run at once (one per thread)
// or interleaved. The window and the CLI each hold one for the user's level.
class TEncoder {
public:
  // The signed level; its sign is the polarity of the half wave being produced. Starts
  // at the level of VolumeDefault.
  std::int8_t Amplitude = VolumeMagnitude(VolumeDefault);

  // The volume rule: position VolumeMin..VolumeMax sets the magnitude VolumeMagnitude
  // and keeps the sign.
  void ApplyVolume(int position);
  // Puts Amplitude at the level the volume control set, on the given side. A run that
  // ends in the middle of a half wave would otherwise leave an edge value behind.
  void RestoreLevel(bool negative);
  // The magnitude the volume control set last.
  std::int8_t VolumeLevel() const { return FVolumeLevel; }

  // Runs emit (calls of the emitters below) with timing into sink: takes a sample
  // buffer, hands every full one to the sink and the last, partial one when emit
  // returns, then releases the buffer. Returns true when emit ran to its end, false
  // when the sink ended the run. Exceptions of the sink end the run and are passed on.
  // Raises Exception when this encoder is already running (a sink that pumps window
  // events may let a second request in). The level is left as the emitters left it.
  bool Run(const TTapeTiming& timing, TSampleSink& sink, const std::function<void(TEncoder&)>& emit);
  bool Running() const { return FSink != nullptr; }

  // The timing row of the current (or last) run.
  const TTapeTiming& Timing() const { return FTiming; }
  // Buffers the sink has taken in this run.
  std::int32_t FlushCount() const { return FFlushCount; }

  // The emitters; only inside Run.
  void EmitSample();
  void EmitHalfWave(std::int32_t n);
  void EmitWave(std::int32_t n);
  void EmitByte(std::uint8_t b);
  void EmitBlock(const TKCBinaryFile& image, std::int32_t offset, std::int32_t leadIn);
  void EmitTape(const TKCBinaryFile& image);

private:
  // n samples at the current Amplitude, filled up to the end of the buffer at a time:
  // the level only changes inside a hand-over (the window's handlers run there).
  void EmitPlateau(std::int64_t n);
  // Gives the full (or, at the end, the partial) buffer to the sink and starts a new
  // one; ends the run when the sink says so.
  void HandOverBuffer();

  // The samples of one wave of n samples starting at a level, as the half-wave
  // emitters made them, and the level it ends at. Without a hand-over inside, a wave
  // from the same level is always the same samples, so they are copied.
  struct TWaveShape {
    bool Valid = false;
    std::int8_t From = 0;
    std::int8_t To = 0;
    std::uint8_t Length = 0;
    std::array<std::uint8_t, 256> Samples{};
  };
  const TWaveShape& WaveShape(std::int32_t n);

  std::int8_t FVolumeLevel = VolumeMagnitude(VolumeDefault);
  // How many times the volume was set: a half wave notices a change that falls between
  // its edge samples.
  std::uint32_t FVolumeChanges = 0;
  TTapeTiming FTiming = TapeTimings[TimingPosition(DefaultTiming)];

  TSampleSink* FSink = nullptr;
  std::unique_ptr<std::uint8_t[]> FBuffer;
  std::uint8_t* SampleBuf = nullptr;  // null when the sink only counts
  std::int32_t SamplePos = 0;
  std::int64_t FSamplesHandedOver = 0;
  std::int32_t FFlushCount = 0;
  // A run uses three wave lengths (0 bit, 1 bit and sync, separator).
  std::array<TWaveShape, 4> FShapes;
  std::size_t FNextShape = 0;
};

// Number of samples EmitTape produces for image with the given timing, from one walk
// of the encoder into a sink that only counts. With blockStarts, also the sample at
// which each block's sync waves begin. The walk stops early once more than limit
// samples have been counted: a result above limit means "more than limit".
std::int64_t TapeSampleCount(const TKCBinaryFile& image, const TTapeTiming& timing,
                             std::vector<std::int64_t>* blockStarts = nullptr,
                             std::int64_t limit = std::numeric_limits<std::int64_t>::max());

}  // namespace bandlauf
