// SPDX-License-Identifier: MIT
// Where the encoder's samples go: a WAV file, the player, a test, or a sink that only
// counts them.
#pragma once

#include <cstdint>

namespace bandlauf {

class TSampleSink {
public:
  virtual ~TSampleSink() = default;
  // Takes the first count samples of buf (count <= SampleBufSize). The buffer is
  // refilled as soon as the call returns. Returning false ends the run at once. buf is
  // null when the sink wants no samples (WantsSamples), only their number.
  virtual bool TakeSamples(const std::uint8_t* buf, std::int32_t count) = 0;
  // Whether the encoder should produce the samples at all: a sink that only counts
  // says no, and the encoder then only advances its position.
  virtual bool WantsSamples() const { return true; }
  // The block at this index begins at this sample of the run (its sync waves).
  virtual void BlockBegins(std::int32_t /*block*/, std::int64_t /*sample*/) {}
};

}  // namespace bandlauf
