// SPDX-License-Identifier: MIT
// A block reader that finds no blocks: it keeps the programs that read recordings
// building and running until the wave reader takes its place.
#include "decode/read_block.h"

namespace bandlauf {

const char* ReadTimingName(TReadTiming timing) { return timing == TReadTiming::rtTurbo ? "Z9001-Turbo (2x)" : "Z9001"; }

struct TBlockReader::TState {};

TBlockReader::TBlockReader(double, int) : FState(std::make_unique<TState>()) {}
TBlockReader::~TBlockReader() = default;
void TBlockReader::Push(const float*, std::size_t) {}
void TBlockReader::Finish() {}
std::vector<TReadBlock> TBlockReader::TakeBlocks() { return {}; }

}  // namespace bandlauf
