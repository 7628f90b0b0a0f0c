// SPDX-License-Identifier: MIT
// A recording held as samples, read into blocks per channel.
#include "decode/recording_reader.h"

#include <iterator>

#include "common/errors.h"

namespace bandlauf {

namespace {

// Checks the recording's shape, then keeps one block reader and one recording per channel, paired
// by index. Pushed samples go to the channel's reader, whose finished blocks move at once into its
// recording; sample rate, sample count and overview are copied over only in a snapshot or at the
// end. Channels already read elsewhere in pieces skip the readers' work and are poured into
// recordings prepared by the same constructor, so both routes share its checks, names and channel
// numbers.
std::size_t CheckedChannels(double sampleRate, std::size_t channels, const std::string& name) {
  if (channels < 1) throw Exception(NotAudioMessage(name, "Sie hat keine Kanäle"));
  // Written as a negated range so that a NaN rate, which fails both comparisons, takes the
  // throwing branch too.
  if (!(sampleRate >= MinRecordingRate && sampleRate <= MaxRecordingRate))
    throw Exception(NotAudioMessage(
        name, FormatMessage("Die Abtastrate %s Hz liegt nicht zwischen %s und %s Hz",
                            {std::to_string(static_cast<long long>(sampleRate)), std::to_string(MinRecordingRate),
                             std::to_string(MaxRecordingRate)})));
  return channels;
}

}  // namespace

std::string NotAudioMessage(const std::string& name, const std::string& reason) {
  return FormatMessage("Datei \"%s\" ist keine lesbare Tonaufnahme. %s", {name, reason});
}

// The check runs while FRecordings is being initialised, so a refused recording throws before any
// reader exists.
TRecordingReader::TRecordingReader(double sampleRate, std::size_t channels, const std::string& name)
    : FRecordings(CheckedChannels(sampleRate, channels, name)) {
  for (std::size_t c = 0; c < FRecordings.size(); ++c) {
    FReaders.push_back(std::make_unique<TBlockReader>(sampleRate, static_cast<int>(c)));
    FRecordings[c].Path = name;
    FRecordings[c].Channel = static_cast<int>(c);
  }
}

TRecordingReader::~TRecordingReader() = default;

// channel indexes both vectors directly and must be below Count().
void TRecordingReader::Push(std::size_t channel, const float* samples, std::size_t count) {
  FReaders[channel]->Push(samples, count);
  Collect(channel);
}

std::vector<TRecording> TRecordingReader::SoFar() const {
  // Works on a copy, so the blocks collected so far stay here and reading can go on. CutAtEnd and
  // Fault are left alone, as only Finish settles them.
  std::vector<TRecording> recordings = FRecordings;
  for (std::size_t c = 0; c < recordings.size(); ++c) {
    recordings[c].SampleRate = FReaders[c]->Overview().SampleRate;
    recordings[c].Samples = FReaders[c]->Samples();
    recordings[c].Overview = FReaders[c]->Overview();
  }
  return recordings;
}

std::vector<TRecording> TRecordingReader::Finish(std::optional<TRecordingFault> fault) {
  for (std::size_t c = 0; c < FReaders.size(); ++c) {
    FReaders[c]->Finish();
    // Finishing comes first, so that blocks the reader releases only at the end are still
    // collected.
    Collect(c);
    // A recording that could not be read to its end never ends a file cleanly.
    FRecordings[c].CutAtEnd = FReaders[c]->CutAtEnd() || fault.has_value();
    FRecordings[c].SampleRate = FReaders[c]->Overview().SampleRate;
    FRecordings[c].Samples = FReaders[c]->Samples();
    FRecordings[c].Overview = FReaders[c]->Overview();
  }
  // Just the first channel carries the fault itself; the others show it through CutAtEnd alone.
  if (!FRecordings.empty()) FRecordings[0].Fault = std::move(fault);
  return std::move(FRecordings);
}

std::vector<TRecording> TRecordingReader::ReadInPieces(double sampleRate, const std::vector<const float*>& channels,
                                                       std::int64_t count, const std::string& name,
                                                       std::optional<TRecordingFault> fault, std::size_t threads,
                                                       const TRunTasks& run, TPieceControl* control) {
  // Built just for the constructor's checks: bad arguments throw before any samples are read,
  // while FromJoined would notice only after all that work.
  TRecordingReader checked(sampleRate, channels.size(), name);
  return FromJoined(sampleRate, ReadChannelsInPieces(sampleRate, channels, count, threads * PiecesPerThread, run, control),
                    name, std::move(fault));
}

std::vector<TRecording> TRecordingReader::FromJoined(double sampleRate, std::vector<TJoinedChannel> joined,
                                                     const std::string& name, std::optional<TRecordingFault> fault) {
  TRecordingReader checked(sampleRate, joined.size(), name);
  // The constructor has already filled in Path and Channel, and sized this vector to match joined,
  // so the loop can index both alike.
  std::vector<TRecording> recordings = std::move(checked.FRecordings);
  for (std::size_t c = 0; c < recordings.size(); ++c) {
    TRecording& r = recordings[c];
    r.Blocks = std::move(joined[c].Blocks);
    // A stop on request counts as a cut end, just like a fault.
    r.CutAtEnd = joined[c].CutAtEnd || joined[c].Stopped || fault.has_value();
    r.SampleRate = sampleRate;
    r.Samples = joined[c].Samples;
    r.Overview = std::move(joined[c].Overview);
  }
  if (!recordings.empty()) recordings[0].Fault = std::move(fault);
  return recordings;
}

void TRecordingReader::Collect(std::size_t c) {
  // TakeBlocks hands over what is new since the last call; appending keeps the blocks in order
  // across pushes.
  std::vector<TReadBlock> blocks = FReaders[c]->TakeBlocks();
  std::move(blocks.begin(), blocks.end(), std::back_inserter(FRecordings[c].Blocks));
}

}  // namespace bandlauf
