// SPDX-License-Identifier: MIT
// The output run: encodes the whole image once and hands the samples, in buffers of
// one second, to a sink (a WAV file or the player). The WAV file's format is here; its
// writer on the file system is in signal/wav_file.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/wav_header.h"
#include "signal/encoder.h"
#include "signal/sample_sink.h"
#include "tape/tape_image.h"

namespace bandlauf {

// Encodes image with the timing `timing` at encoder's Amplitude into sink.
// Returns true when the whole tape was produced, false when the sink ended the run.
// Exceptions of the sink end the run and are passed on; the buffer is released. The
// level is put back as the run found it (its sign) at the volume control's current
// magnitude: a run that ends early stops wherever its last sample left Amplitude.
// Raises Exception when encoder is already running or timing is not in TapeTimings.
bool RunOutput(TEncoder& encoder, const TKCBinaryFile& image, TTimingId timing, TSampleSink& sink);

// The WAV file: PCM, one channel, SampleRate samples per second, 8 bit.
inline constexpr TWavFormat SignalWavFormat{static_cast<std::uint32_t>(SampleRate), 1, 8};

// Most samples a WAV file can hold (its size fields have 32 bits).
inline constexpr std::int64_t MaxWavSamples =
    static_cast<std::int64_t>(MaxWavDataBytes / SignalWavFormat.BlockAlign());

// Raises Exception ("Das Signal ist zu lang für eine WAV-Datei ...") when the signal of
// image with this timing has more than MaxWavSamples.
void CheckWavLength(const TKCBinaryFile& image, TTimingId timing);

// The bytes of the WAV file of image's signal at encoder's Amplitude: the header, then
// every sample, as WriteWAVFile (signal/wav_file.h) saves them. Refuses a signal too long
// for a WAV file (CheckWavLength) before anything is encoded.
std::vector<std::uint8_t> SignalWavBytes(TEncoder& encoder, const TKCBinaryFile& image, TTimingId timing);

}  // namespace bandlauf
