// SPDX-License-Identifier: MIT
// The streaming block reader: the half-wave detector feeding the block assembler, a
// slice of samples at a time so that nothing grows with the recording.
#include "decode/read_block.h"

#include <algorithm>
#include <string>

#include "common/errors.h"
#include "decode/block_assembler.h"
#include "decode/half_waves.h"
#include "tape/timings.h"

namespace bandlauf {

const char* ReadTimingName(TReadTiming timing) {
  return TimingOf(timing == TReadTiming::rtTurbo ? TTimingId::tiTurbo : TTimingId::tiZ9001).Name;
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

namespace {
// Rates the reader accepts: below the lowest, not even the slow waves fit; above the
// highest, no sound file or card delivers.
constexpr double MinRate = 4000;
constexpr double MaxRate = 768000;

double CheckedRate(double sampleRate) {
  if (!(sampleRate >= MinRate && sampleRate <= MaxRate))
    throw Exception("Abtastrate " + std::to_string(static_cast<long long>(sampleRate >= 0 && sampleRate < 1e12 ? sampleRate : 0)) +
                    " Hz wird nicht unterstützt (" + std::to_string(static_cast<int>(MinRate)) + " bis " +
                    std::to_string(static_cast<int>(MaxRate)) + " Hz)");
  return sampleRate;
}
}  // namespace

TBlockReader::TBlockReader(double sampleRate, int channel)
    : FState(std::make_unique<TState>(CheckedRate(sampleRate), channel)) {}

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

bool TBlockReader::CutAtEnd() const { return FState->Assembler.CutAtEnd(); }

std::vector<TReadBlock> TBlockReader::TakeBlocks() {
  std::vector<TReadBlock> blocks;
  blocks.swap(FState->Blocks);
  return blocks;
}

}  // namespace bandlauf
