// SPDX-License-Identifier: MIT
// Recording from the sound server: one mono stream of float samples from the default
// source or a named one (a line-in, or a sink's monitor such as "bandlauf.monitor"),
// gathered in a queue that the caller drains from a thread of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bandlauf {

// The rate recordings are made at: the server converts whatever the source delivers.
inline constexpr std::uint32_t CaptureRate = 44100;

// A source the server can record from.
struct TCaptureSource {
  std::string Name;         // the server's name for it ("alsa_input.…", "bandlauf.monitor")
  std::string Description;  // what the server shows the user
  bool Monitor = false;     // it records what an output plays
};

// The sources of the server: its default source first, then the others in the server's
// order. Raises Exception with a German message when no server answers.
std::vector<TCaptureSource> CaptureSources();

class TCapture {
public:
  // Connects to the server and starts recording source (empty: the server's default
  // source) at rate samples per second, mono. Raises Exception with a German message
  // when no server answers, the source does not exist (the message names the sources
  // there are) or the server refuses the stream.
  explicit TCapture(const std::string& source = {}, std::uint32_t rate = CaptureRate);
  // Stops the recording.
  ~TCapture();
  TCapture(const TCapture&) = delete;
  TCapture& operator=(const TCapture&) = delete;

  // Waits up to timeout for samples, then moves every sample that has arrived into
  // samples (its old content is replaced). False when none arrived.
  bool Take(std::vector<float>& samples, std::chrono::milliseconds timeout);

  // Why the recording broke off, in German (the server went away, hangs, dropped the
  // stream); empty while it goes on. Samples that arrived before stay to be taken.
  std::string Failure() const;

  // Samples lost because they were not taken in time: once the queue holds
  // MaxQueuedSeconds, arriving samples are dropped.
  std::int64_t Lost() const;

  // Ends the recording; what has arrived can still be taken. Idempotent.
  void Stop();

  // The source recorded, by the server's name for it.
  const std::string& Source() const;
  std::uint32_t Rate() const;

  // What the queue holds at most before the oldest samples are lost.
  static constexpr int MaxQueuedSeconds = 30;

private:
  struct TState;
  std::unique_ptr<TState> FState;
};

}  // namespace bandlauf
