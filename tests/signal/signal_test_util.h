// SPDX-License-Identifier: MIT
// Helpers for the signal tests: sinks that keep what a run hands them, and a small
// tape decoder that reads a sample stream back into blocks.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "signal/encoder.h"
#include "signal/output_run.h"

namespace bandlauf {

// Keeps every sample and the size of every flush.
class CollectSink : public TSampleSink {
public:
  std::vector<std::uint8_t> samples;
  std::vector<std::int32_t> flushes;
  bool TakeSamples(const std::uint8_t* buf, std::int32_t count) override {
    samples.insert(samples.end(), buf, buf + count);
    flushes.push_back(count);
    return true;
  }
};

// Runs image through the encoder and returns its samples.
inline std::vector<std::uint8_t> Encode(TEncoder& encoder, const TKCBinaryFile& image, TTimingId timing) {
  CollectSink sink;
  RunOutput(encoder, image, timing, sink);
  return sink.samples;
}

// Runs emitter calls on the encoder with the given timing, without the output run's
// level rule, and returns what they produced.
template <class F>
std::vector<std::uint8_t> Capture(TEncoder& encoder, F emit, TTimingId timing = DefaultTiming) {
  CollectSink sink;
  encoder.Run(TimingOf(timing), sink, emit);
  return sink.samples;
}

// One decoded tape block: the sync waves before it and its 130 bytes.
struct DecodedBlock {
  std::int32_t syncWaves = 0;
  std::vector<std::uint8_t> bytes;  // block number, 128 data bytes, checksum
};

struct DecodedTape {
  std::vector<DecodedBlock> blocks;
  bool closed = false;  // ended with the closing wave and nothing after it
};

// Reads a sample stream back: half waves are the runs between a zero sample or a
// change of side; two half waves make a wave, whose length tells a sync or 1 wave,
// a 0 wave or a separator. Returns nothing when the stream breaks the format.
inline std::optional<DecodedTape> DecodeTape(const std::vector<std::uint8_t>& s, const TTapeTiming& t) {
  std::vector<std::int32_t> halves;
  int side = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const int sd = s[i] > 0x80 ? 1 : s[i] < 0x80 ? -1 : 0;
    if (halves.empty() || sd == 0 || (side != 0 && sd != side)) {
      halves.push_back(0);
      side = sd;
    } else if (side == 0) {
      side = sd;
    }
    ++halves.back();
  }
  if (halves.size() % 2 != 0) return std::nullopt;
  std::vector<std::int32_t> waves;
  for (std::size_t i = 0; i < halves.size(); i += 2) waves.push_back(halves[i] + halves[i + 1]);

  DecodedTape tape;
  std::size_t w = 0;
  while (w < waves.size()) {
    DecodedBlock block;
    while (w < waves.size() && waves[w] == t.OneSamples) {
      ++block.syncWaves;
      ++w;
    }
    if (w == waves.size()) return std::nullopt;
    if (waves[w] == t.ZeroSamples && block.syncWaves == 0 && w + 1 == waves.size()) {
      tape.closed = true;
      return tape;
    }
    if (waves[w++] != t.SepSamples) return std::nullopt;
    for (int b = 0; b < 130; ++b) {
      std::uint8_t byte = 0;
      for (int bit = 0; bit < 8; ++bit, ++w) {
        if (w >= waves.size()) return std::nullopt;
        if (waves[w] == t.OneSamples) byte = static_cast<std::uint8_t>(byte | (1u << bit));
        else if (waves[w] != t.ZeroSamples) return std::nullopt;
      }
      if (w >= waves.size() || waves[w++] != t.SepSamples) return std::nullopt;
      block.bytes.push_back(byte);
    }
    tape.blocks.push_back(block);
  }
  return std::nullopt;  // no closing wave
}

// The level of a fresh process: volume position 4, positive.
inline void ResetLevel(TEncoder& encoder) {
  encoder.Amplitude = 0;
  encoder.ApplyVolume(4);
}

}  // namespace bandlauf
