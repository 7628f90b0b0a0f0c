// SPDX-License-Identifier: MIT
// One recording: capture → level → raw recording → block reader.
#include "audio/recording_session.h"

#include "common/errors.h"
#include "common/latin1.h"

#include <utility>

namespace bandlauf {

// Runs each captured chunk through the level measurement, the optional WAV file and the block
// reader. Once the capture runs, a file error becomes a warning and the reading goes on. Take
// handles one chunk per call, Finish drains and closes, and Recording then builds the result from
// the reader's state.
TRecordingSession::TRecordingSession(const std::string& source, const std::string& wavPath, TWavRule rule)
    : FWavPath(wavPath) {
  // The file first: a place that can't be written fails before anything is recorded.
  if (!wavPath.empty()) {
    try {
      FWav.emplace(wavPath, CaptureRate);
    } catch (const Exception& e) {
      // With wrRequired the error leaves the constructor before a capture exists; otherwise FWav
      // stays empty, which later steps take as "no file".
      if (rule == wrRequired) throw;
      FWavFailed = true;
      FWarnings.push_back(std::string(e.what()) +
                          "; die Aufnahme wird ohne WAV-Datei gelesen (kein Vergrößern bis zu den Samples)");
    }
  }
  FCapture = std::make_unique<TCapture>(source, CaptureRate);
  FSource = FCapture->Source();
  FRate = FCapture->Rate();
  FInput.emplace(FRate);
  FReading.emplace(FRate);
}

bool TRecordingSession::Take(std::chrono::milliseconds timeout) {
  if (!FCapture->Take(FChunk, timeout)) return false;
  FLevel = FInput->Add(FChunk.data(), FChunk.size());
  if (FWav && !FWav->Full()) {
    try {
      FWav->Write(FChunk.data(), FChunk.size());
      // A full file is skipped above, so this turns true in one call only and the warning comes
      // once.
      if (FWav->Full())
        FWarnings.push_back(PrintableText(FWavPath) + " ist voll (4 GiB); der Rest der Aufnahme wird nur noch gelesen");
    } catch (const Exception& e) {
      // A full disk ends the raw recording only; what the reading found is kept.
      FWav.reset();
      FWavFailed = true;
      FWarnings.push_back(std::string(e.what()) + "; die Aufnahme wird ohne WAV-Datei weiter gelesen");
    }
  }
  FReading->TakeChunk(FChunk.data(), FChunk.size());
  return true;
}

void TRecordingSession::Finish() {
  FCapture->Stop();
  // What the capture still holds must reach the file and the reader before both are finished.
  while (Take(std::chrono::milliseconds(0))) {
  }
  FReading->Finish();
  if (FWav) {
    try {
      FWav->Commit();
      FWavKept = true;
    } catch (const Exception& e) {
      FWavFailed = true;
      FWarnings.push_back(e.what());
    }
    FWav.reset();
  }
}

std::vector<std::string> TRecordingSession::TakeWarnings() { return std::exchange(FWarnings, {}); }

TRecording TRecordingSession::Recording() const {
  // The WAV path is named only after a successful Commit; until then the source stands in.
  TRecording r{FWavKept ? FWavPath : FSource, FReading->Blocks(), FReading->CutAtEnd()};
  r.SampleRate = FReading->Reader().Overview().SampleRate > 0 ? FReading->Reader().Overview().SampleRate : FRate;
  r.Samples = FReading->Reader().Samples();
  r.Overview = FReading->Reader().Overview();
  return r;
}

}  // namespace bandlauf
