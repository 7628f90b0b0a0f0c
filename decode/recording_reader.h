// SPDX-License-Identifier: MIT
// A recording held as samples in memory, read into blocks: one block reader per channel,
// for every front end that has samples rather than a file (an audio file's decoder, a
// web page's audio decoder, a capture).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "decode/piece_reading.h"
#include "decode/read_block.h"
#include "merge/tape_files.h"

namespace bandlauf {

// Sample rates a recording may have.
inline constexpr int MinRecordingRate = 8000;
inline constexpr int MaxRecordingRate = 192000;

// "Datei "NAME" ist keine lesbare Tonaufnahme. REASON"
std::string NotAudioMessage(const std::string& name, const std::string& reason);

class TRecordingReader {
public:
  // Raises Exception (NotAudioMessage) for no channels or a rate outside
  // MinRecordingRate..MaxRecordingRate. name becomes each recording's Path.
  TRecordingReader(double sampleRate, std::size_t channels, const std::string& name);
  ~TRecordingReader();

  std::size_t Count() const { return FRecordings.size(); }
  // Samples of one channel in the range -1 to 1.
  void Push(std::size_t channel, const float* samples, std::size_t count);
  // What was read so far, one recording per channel: the blocks found and the overview;
  // for a view while the samples still arrive.
  std::vector<TRecording> SoFar() const;
  // The end of the recording; fault (on the first channel) when it could not be read
  // to its end. The reader is spent afterwards.
  std::vector<TRecording> Finish(std::optional<TRecordingFault> fault = std::nullopt);

  // A whole recording held in memory (count samples of each channel) read on up to
  // threads threads in pieces, which run runs: exactly what a reader given all samples
  // gives. Raises as the constructor does. A stop through control gives what was read
  // before it, with every channel cut off there.
  static std::vector<TRecording> ReadInPieces(double sampleRate, const std::vector<const float*>& channels,
                                              std::int64_t count, const std::string& name,
                                              std::optional<TRecordingFault> fault, std::size_t threads,
                                              const TRunTasks& run, TPieceControl* control = nullptr);
  // The recordings of the channels read in pieces and joined (by whatever read them),
  // one per channel, in order. Raises as the constructor does.
  static std::vector<TRecording> FromJoined(double sampleRate, std::vector<TJoinedChannel> joined,
                                            const std::string& name, std::optional<TRecordingFault> fault);

private:
  void Collect(std::size_t channel);

  std::vector<TRecording> FRecordings;
  std::vector<std::unique_ptr<TBlockReader>> FReaders;
};

}  // namespace bandlauf
