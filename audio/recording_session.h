// SPDX-License-Identifier: MIT
// One recording as `record` and the reading window make it: the capture, its input
// level, the raw recording kept as a WAV file and the block reader along with it; the
// drain at the end and the commit of the file. The caller's thread drives it (Take), so
// that the CLI runs it on its own thread and the window on one of its own.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/capture.h"
#include "audio/recording_file.h"
#include "decode/input_level.h"
#include "decode/live_reading.h"
#include "merge/tape_files.h"

namespace bandlauf {

class TRecordingSession {
public:
  // What happens when the raw recording's file cannot be made at the start.
  enum TWavRule {
    wrRequired,  // it fails the session: nothing is recorded (raises its error)
    wrOptional   // the recording is read without it, with a warning
  };
  // Makes the raw recording at wavPath (none when empty), then opens the capture from
  // source (empty: the server's default). Raises Exception with the German message
  // when the capture cannot start.
  TRecordingSession(const std::string& source, const std::string& wavPath, TWavRule rule);

  // Takes what arrived within timeout through the level, the raw recording and the
  // reader; false when nothing came.
  bool Take(std::chrono::milliseconds timeout);
  // Why the capture ended by itself (the server went, the stream broke); empty while it
  // runs.
  std::string Failure() const { return FCapture->Failure(); }
  // Ends it: stops the capture, takes what is still queued, finishes the reader, puts
  // the raw recording in place. Afterwards Recording() is final.
  void Finish();

  // German warnings that came since the last call: the raw recording is full (4 GiB)
  // or could not be written (the reading goes on without it).
  std::vector<std::string> TakeWarnings();
  // A raw recording failed (at the start, while writing or at its commit).
  bool WavFailed() const { return FWavFailed; }

  const std::string& Source() const { return FSource; }
  double Rate() const { return FRate; }
  std::int64_t Lost() const { return FCapture->Lost(); }
  const TLevelReading& Level() const { return FLevel; }
  const TLiveReading& Reading() const { return *FReading; }
  // What was read: named by its file once that is in place, else by the source.
  TRecording Recording() const;

private:
  std::vector<std::string> FWarnings;
  std::string FWavPath;
  std::optional<TRecordingWav> FWav;
  bool FWavFailed = false;
  bool FWavKept = false;
  std::unique_ptr<TCapture> FCapture;
  std::string FSource;
  double FRate = 0;
  std::optional<TInputLevel> FInput;
  TLevelReading FLevel;
  std::optional<TLiveReading> FReading;
  std::vector<float> FChunk;
};

}  // namespace bandlauf
