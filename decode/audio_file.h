// SPDX-License-Identifier: MIT
// Recordings in audio files (WAV, FLAC, Ogg, MP3, AIFF; any sample format; any number of
// channels) read through libsndfile in one streaming pass, each channel by its own
// block reader.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "decode/recording_reader.h"
#include "merge/tape_files.h"

namespace bandlauf {

// What becomes of the text a decoder library writes on stderr by itself (libmpg123
// writes an English line for each damaged MP3 frame).
enum class TDecoderMessages {
  dmPassed,    // left alone: it reaches stderr, and says nothing to the reading
  dmCaptured,  // kept from the user; that there was any makes the recording's Fault.
               // Holds the process's stderr while the file is read (TStderrCapture):
               // only for a caller with no other thread writing there meanwhile.
};

// The blocks of the recording at path: one TRecording per channel, each with Path set
// to path. A recording that can't be read to its end (the decoder gives up, gives fewer
// frames than the file declares, or reports damage) gives what was read before, with the
// Fault set on the first channel. Raises EFOpenError when the file can't be opened (as
// TReadFile does), Exception ("Datei \"%s\" ist keine lesbare Tonaufnahme ...") when
// it holds no audio libsndfile reads or its rate is out of range.
// stop, when given and set by another thread, ends the reading early: what was read by
// then comes back (the caller is going away and drops it).
std::vector<TRecording> ReadRecordingFile(const std::string& path,
                                          TDecoderMessages messages = TDecoderMessages::dmPassed,
                                          const std::atomic<bool>* stop = nullptr);

// A recording decoded into memory: every sample of each channel (-1..1), and why it
// could not be read to its end, if it could not.
struct TDecodedRecording {
  double Rate = 0;
  std::vector<std::vector<float>> Channels;
  std::optional<TRecordingFault> Fault;
};

// Where a recording's samples go as they are decoded: its format first (frames: the
// frames the file holds where that is known before, exact, -1 where not: MP3, Ogg), then
// each chunk, every channel in turn.
struct TDecodeSink {
  std::function<void(double rate, std::size_t channels, std::int64_t frames)> Format;
  std::function<void(std::size_t channel, const float* samples, std::size_t count)> Samples;
  // Where a one-channel recording's next samples may be decoded in place, at most count
  // of them (null: nowhere, they are decoded into the decoder's own room); Samples is
  // then called with that place. Unset: never.
  std::function<float*(std::size_t count)> Room;
};

// The recording at path decoded into sink; raises and captures as ReadRecordingFile
// does. Returns why it could not be read to its end, if it could not.
std::optional<TRecordingFault> DecodeRecordingFileInto(const std::string& path, TDecoderMessages messages,
                                                       const std::atomic<bool>* stop, const TDecodeSink& sink);

// The recording at path decoded into memory, for reading it in pieces
// (TRecordingReader::ReadInPieces); raises and captures as ReadRecordingFile does.
TDecodedRecording DecodeRecordingFile(const std::string& path, TDecoderMessages messages = TDecoderMessages::dmPassed,
                                      const std::atomic<bool>* stop = nullptr);

// One channel's samples (-1..1) of the recording file at path, from sample first on, at
// most count of them: fewer at its end, none beyond it. Seeks to first and reads only
// the range, so that a view of a few seconds never holds the whole hour. Raises as
// ReadRecordingFile does, and Exception when the file has no such channel.
std::vector<float> ReadRecordingSamples(const std::string& path, int channel, std::int64_t first,
                                        std::int64_t count);

// The same for a recording held in memory; name stands for it in messages and as Path.
std::vector<TRecording> ReadRecordingMemory(const std::uint8_t* data, std::size_t size, const std::string& name,
                                            TDecoderMessages messages = TDecoderMessages::dmPassed);

}  // namespace bandlauf
