// SPDX-License-Identifier: MIT
// The streaming block reader: the half-wave detector feeding the block assembler, a
// slice of samples at a time so that nothing grows with the recording.
#include "decode/read_block.h"

#include <algorithm>

#include "decode/block_assembler.h"
#include "decode/half_waves.h"
#include "signal/encoder.h"

namespace bandlauf {

const char* ReadTimingName(TReadTiming timing) {
  return timing == TReadTiming::rtTurbo ? TapeTimingNames[1] : TapeTimingNames[0];
}

namespace {
constexpr std::size_t Slice = 8192;
}

struct TBlockReader::TState {
  TState(double rate, int channel) : Detector(rate), Assembler(rate, channel) { Halves.reserve(Slice); }
  THalfWaveDetector Detector;
  TBlockAssembler Assembler;
  std::vector<THalfWave> Halves;
  std::vector<TReadBlock> Blocks;
};

TBlockReader::TBlockReader(double sampleRate, int channel) : FState(std::make_unique<TState>(sampleRate, channel)) {}

TBlockReader::~TBlockReader() = default;

void TBlockReader::Push(const float* samples, std::size_t count) {
  TState& s = *FState;
  while (count > 0) {
    const std::size_t n = std::min(count, Slice);
    s.Halves.clear();
    s.Detector.Push(samples, n, s.Halves);
    for (const THalfWave& h : s.Halves) s.Assembler.Feed(h, s.Blocks);
    samples += n;
    count -= n;
  }
}

void TBlockReader::Finish() { FState->Assembler.Finish(FState->Blocks); }

std::vector<TReadBlock> TBlockReader::TakeBlocks() {
  std::vector<TReadBlock> blocks;
  blocks.swap(FState->Blocks);
  return blocks;
}

}  // namespace bandlauf
