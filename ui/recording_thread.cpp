// SPDX-License-Identifier: MIT
// The reading window's recording thread.
#include "ui/recording_thread.h"

#include <chrono>
#include <optional>

#include "audio/capture.h"
#include "audio/recording_file.h"
#include "common/errors.h"
#include "decode/live_reading.h"

namespace bandlauf {

namespace {

// How long one wait for samples lasts: a stop is noticed within it.
constexpr std::chrono::milliseconds TakeWait{100};

}  // namespace

// FCapture is declared ahead of FSource, so it exists when FSource asks it for the source's name.
// The thread starts last, because Run uses the capture, the path and FState; until then FState
// needs no lock.
TRecordingThread::TRecordingThread(const std::string& source, const std::string& wavPath)
    : FCapture(std::make_unique<TCapture>(source, CaptureRate)), FSource(FCapture->Source()), FWavPath(wavPath) {
  FState.Recording.Path = FSource;
  FState.Recording.SampleRate = FCapture->Rate();
  FThread.reset(QThread::create([this] { Run(); }));
  FThread->start();
}

TRecordingThread::~TRecordingThread() { StopAndWait(); }

// The wait has no time limit: after FStop is seen, Run still drains the capture and finishes the
// file. Calling it again is harmless, so the destructor may follow an explicit call.
void TRecordingThread::StopAndWait() {
  Stop();
  FThread->wait();
}

void TRecordingThread::Stop() { FStop = true; }

TRecordingSnapshot TRecordingThread::Snapshot() const {
  std::lock_guard lock(FMutex);
  return FState;
}

void TRecordingThread::Run() {
  const double rate = FCapture->Rate();
  TLiveReading reading(rate);
  TInputLevel level(rate);
  std::optional<TRecordingWav> wav;
  std::vector<std::string> messages;
  try {
    wav.emplace(FWavPath, FCapture->Rate());
  } catch (const Exception& e) {
    messages.push_back(std::string(e.what()) + "; die Aufnahme wird ohne Tondatei gelesen (kein Vergrößern bis zu den Samples)");
  }
  std::vector<float> chunk;
  std::size_t shown = 0;
  // Takes what arrived within timeout through the level, the file and the reader.
  const auto take = [&](std::chrono::milliseconds timeout) {
    if (!FCapture->Take(chunk, timeout)) return false;
    const TLevelReading now = level.Add(chunk.data(), chunk.size());
    // A full file takes no more samples but is still committed at the end, while the reader goes
    // on.
    if (wav && !wav->Full()) {
      try {
        wav->Write(chunk.data(), chunk.size());
      } catch (const Exception& e) {
        // Without wav there is no further write and no commit, so Path stays the source's name.
        wav.reset();
        messages.push_back(std::string(e.what()) + "; die Aufnahme wird ohne Tondatei weiter gelesen");
      }
    }
    reading.TakeChunk(chunk.data(), chunk.size());
    // Locked only after the decoding, so Snapshot waits just for the copying.
    std::lock_guard lock(FMutex);
    FState.Level = now;
    const std::vector<TReadBlock>& blocks = reading.Blocks();
    // Appends only the new blocks: with shown at 3 and 5 blocks read, those at index 3 and 4.
    FState.Recording.Blocks.insert(FState.Recording.Blocks.end(), blocks.begin() + static_cast<std::ptrdiff_t>(shown),
                                   blocks.end());
    shown = blocks.size();
    FState.Recording.Samples = reading.Reader().Samples();
    FState.Recording.Overview = reading.Reader().Overview();
    return true;
  };
  std::string failure;
  while (!FStop && failure.empty()) {
    take(TakeWait);
    failure = FCapture->Failure();
  }
  // Stopped before draining, so that the loop below takes what is left without waiting and ends at
  // the first empty take.
  FCapture->Stop();
  while (take(std::chrono::milliseconds(0))) {
  }
  reading.Finish();
  if (!failure.empty()) messages.insert(messages.begin(), failure);
  std::string path = FSource;
  if (wav) {
    try {
      wav->Commit();
      path = FWavPath;
    } catch (const Exception& e) {
      messages.push_back(e.what());
    }
  }
  // Messages reach FState only here, under the same lock as Ended, so whoever sees Ended sees the
  // final state. The blocks are copied whole, which includes whatever Finish changed.
  std::lock_guard lock(FMutex);
  FState.Recording.Path = path;
  FState.Recording.Blocks = reading.Blocks();
  FState.Recording.CutAtEnd = reading.CutAtEnd();
  FState.Recording.Samples = reading.Reader().Samples();
  FState.Recording.Overview = reading.Reader().Overview();
  FState.Messages = std::move(messages);
  FState.Ended = true;
}

}  // namespace bandlauf
