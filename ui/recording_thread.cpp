// SPDX-License-Identifier: MIT
// The reading window's recording thread.
#include "ui/recording_thread.h"

#include <chrono>
#include <optional>

#include "audio/recording_session.h"
#include "common/errors.h"

namespace bandlauf {

namespace {

// How long one wait for samples lasts: a stop is noticed within it.
constexpr std::chrono::milliseconds TakeWait{100};

}  // namespace

TRecordingThread::TRecordingThread(const std::string& source, const std::string& wavPath)
    : FSession(std::make_unique<TRecordingSession>(source, wavPath, TRecordingSession::wrOptional)),
      FSource(FSession->Source()) {
  // FState is filled without FMutex here, which holds only because the thread that shares it
  // starts further down.
  FState.Recording.Path = FSource;
  FState.Recording.SampleRate = FSession->Rate();
  FThread.reset(QThread::create([this] { Run(); }));
  FThread->start();
}

TRecordingThread::~TRecordingThread() { StopAndWait(); }

// Can be called again, as the destructor does after an explicit call: waiting for a finished
// thread returns at once.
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
  TRecordingSession& session = *FSession;
  std::vector<std::string> messages;
  std::size_t shown = 0;
  // What the session found so far, for the window's next look.
  const auto publish = [&] {
    for (std::string& w : session.TakeWarnings()) messages.push_back(std::move(w));
    const std::vector<TReadBlock>& blocks = session.Reading().Blocks();
    // Stays empty when no block came, so the files merged earlier are kept. Merging is done before
    // the lock is taken, so Snapshot() is not held up by it.
    std::optional<std::vector<TFoundFile>> files;
    // Merging needs the blocks alone, not the overview.
    if (blocks.size() != shown) files = MergeFiles({TRecording{session.Source(), blocks}});
    std::lock_guard lock(FMutex);
    FState.Level = session.Level();
    if (files) FState.Files = std::move(*files);
    // Appends only the new blocks: with shown at 3 and 5 blocks read, those at index 3 and 4. This
    // relies on the reader's list only growing at its end.
    FState.Recording.Blocks.insert(FState.Recording.Blocks.end(), blocks.begin() + static_cast<std::ptrdiff_t>(shown),
                                   blocks.end());
    shown = blocks.size();
    FState.Recording.Samples = session.Reading().Reader().Samples();
    FState.Recording.Overview = session.Reading().Reader().Overview();
  };
  std::string failure;
  while (!FStop && failure.empty()) {
    if (session.Take(TakeWait)) publish();
    failure = session.Failure();
  }
  session.Finish();
  for (std::string& w : session.TakeWarnings()) messages.push_back(std::move(w));
  // The reason for breaking off goes ahead of the warnings.
  if (!failure.empty()) messages.insert(messages.begin(), failure);
  TRecording recording = session.Recording();
  std::vector<TFoundFile> files = MergeFiles({recording});
  std::lock_guard lock(FMutex);
  // Replaces the state pieced together by publish. Ended is set under the same lock, so a snapshot
  // that shows it also holds the final blocks, files and messages.
  FState.Recording = std::move(recording);
  FState.Files = std::move(files);
  FState.Level = session.Level();
  FState.Messages = std::move(messages);
  FState.Ended = true;
}

}  // namespace bandlauf
