// SPDX-License-Identifier: MIT
// The WAV file on the file system: the output run into a file that replaces the target
// atomically. The format's constants are in signal/output_run.h.
#pragma once

#include <string>

#include "signal/encoder.h"
#include "signal/output_run.h"
#include "tape/tape_image.h"

namespace bandlauf {

// Writes the whole signal of image into a WAV file at encoder's Amplitude, replacing
// fileName atomically: on a failed write the target stays as it was and EWriteError is
// raised. A signal of more than MaxWavSamples is refused before anything is written.
// Never touches the player.
void WriteWAVFile(TEncoder& encoder, const std::string& fileName, const TKCBinaryFile& image, TTimingId timing);

}  // namespace bandlauf
