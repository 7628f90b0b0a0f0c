// SPDX-License-Identifier: MIT
// The reading window's recording: the session (capture, input level, the raw recording
// kept in a temporary WAV file so that the strips can be zoomed into it, the block
// reader) on a thread of its own; the window looks at its state a few times a second.
#pragma once

#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "decode/input_level.h"
#include "merge/tape_files.h"

namespace bandlauf {

class TRecordingSession;

// What the recording has found so far.
struct TRecordingSnapshot {
  // The blocks so far with the overview; Path is the temporary WAV file once it is in
  // place, the source's name before.
  TRecording Recording;
  // The files merged from it, worked out on the recording's thread whenever a block
  // came, so that the window's thread never merges.
  std::vector<TFoundFile> Files;
  TLevelReading Level;
  // The recording has ended (stopped, or broken off); what it found is final.
  bool Ended = false;
  // German messages: why it broke off, a WAV file that failed.
  std::vector<std::string> Messages;
};

class TRecordingThread {
public:
  // Starts recording from source (empty: the server's default) into a temporary WAV file
  // at wavPath. Raises Exception with the German message when it cannot start.
  TRecordingThread(const std::string& source, const std::string& wavPath);
  // Stops the recording and waits for its thread.
  ~TRecordingThread();
  TRecordingThread(const TRecordingThread&) = delete;
  TRecordingThread& operator=(const TRecordingThread&) = delete;

  const std::string& Source() const { return FSource; }
  // Asks the recording to end; Snapshot().Ended says when it has.
  void Stop();
  // Ends the recording and waits until it has: Snapshot() is final afterwards.
  void StopAndWait();
  TRecordingSnapshot Snapshot() const;

private:
  void Run();

  std::unique_ptr<TRecordingSession> FSession;
  std::string FSource;
  std::atomic<bool> FStop{false};
  mutable std::mutex FMutex;
  TRecordingSnapshot FState;  // under FMutex
  std::unique_ptr<QThread> FThread;
};

}  // namespace bandlauf
