// The output run: encodes the whole image once and hands the samples, in buffers of
// one second, to a sink (a WAV file or the player).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tape/tape_image.h"

namespace bandlauf {

// Where the samples of a run go.
class SampleSink {
public:
  virtual ~SampleSink() = default;
  // Hands over the first count bytes of buf (count <= SampleBufSize). The buffer is
  // refilled as soon as the call returns. Returning false ends the run at once.
  virtual bool FlushSamples(const std::uint8_t* buf, std::int32_t count) = 0;
};

// Encodes image with TapeTimings[timingIndex] at the current Amplitude into sink.
// Returns true when the whole tape was produced, false when the sink ended the run.
// Exceptions of the sink end the run and are passed on; the buffer is released.
// Raises Exception when a run is already active (a sink that pumps window events may
// let a second request in).
bool RunOutput(const TKCBinaryFile& image, int timingIndex, SampleSink& sink);

// Length of the WAV header that precedes the samples.
inline constexpr std::size_t WavHeaderSize = 44;

// Most samples a WAV file can hold (its size fields have 32 bits).
inline constexpr std::int64_t MaxWavSamples = 0xFFFFFFFFLL - WavHeaderSize;

// Writes the whole signal of image into a WAV file (RIFF/WAVE, PCM, 1 channel,
// 22050 Hz, 8 bit) at the current Amplitude, replacing fileName atomically: on a failed
// write the target stays as it was and EWriteError is raised. A signal of more than
// MaxWavSamples is refused before anything is written. Never touches the player.
void WriteWAVFile(const std::string& fileName, const TKCBinaryFile& image, int timingIndex);

}  // namespace bandlauf
