// SPDX-License-Identifier: MIT
// The output run: encodes the whole image once and hands the samples, in buffers of
// one second, to a sink (a WAV file or the player). The WAV file's format is here; its
// writer on the file system is in signal/wav_file.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "signal/encoder.h"
#include "signal/sample_sink.h"
#include "tape/tape_image.h"

namespace bandlauf {

// The timing TapeTimings[timingIndex]; raises Exception ("Ungültige Signalart") for an
// index out of range.
const TTapeTiming& TimingAt(int timingIndex);

// Encodes image with TapeTimings[timingIndex] at encoder's Amplitude into sink.
// Returns true when the whole tape was produced, false when the sink ended the run.
// Exceptions of the sink end the run and are passed on; the buffer is released. The
// level is put back as the run found it (its sign) at the volume control's current
// magnitude: a run that ends early stops wherever its last sample left Amplitude.
// Raises Exception when encoder is already running.
bool RunOutput(TEncoder& encoder, const TKCBinaryFile& image, int timingIndex, TSampleSink& sink);

// The WAV file: RIFF/WAVE, PCM, one channel, SampleRate samples per second, 8 bit.
inline constexpr std::int32_t WavChannels = 1;
inline constexpr std::int32_t WavBitsPerSample = 8;
inline constexpr std::int32_t WavBlockAlign = WavChannels * WavBitsPerSample / 8;  // bytes per frame
inline constexpr std::int32_t WavByteRate = SampleRate * WavBlockAlign;
// Length of the WAV header that precedes the samples.
inline constexpr std::size_t WavHeaderSize = 44;

// Most samples a WAV file can hold (its size fields have 32 bits).
inline constexpr std::int64_t MaxWavSamples = 0xFFFFFFFFLL - WavHeaderSize;

}  // namespace bandlauf
