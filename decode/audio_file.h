// SPDX-License-Identifier: MIT
// Recordings in audio files (WAV, FLAC, Ogg, MP3, AIFF; any sample format; any number of
// channels) read through libsndfile in one streaming pass, each channel by its own
// block reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decode/tape_files.h"

namespace bandlauf {

// Sample rates a recording may have.
inline constexpr int MinRecordingRate = 8000;
inline constexpr int MaxRecordingRate = 192000;

// The blocks of the recording at path: one TRecording per channel, each with Path set
// to path. Raises EFOpenError when the file can't be opened, Exception ("Datei \"%s\"
// ist keine lesbare Tonaufnahme ...") when it holds no audio libsndfile reads or its
// rate is out of range.
std::vector<TRecording> ReadRecordingFile(const std::string& path);

// The same for a recording held in memory; name stands for it in messages and as Path.
std::vector<TRecording> ReadRecordingMemory(const std::uint8_t* data, std::size_t size, const std::string& name);

}  // namespace bandlauf
