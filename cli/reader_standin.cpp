// SPDX-License-Identifier: MIT
// The block reader for builds without the decoder library: it hears no blocks, so
// that `record` can be built and run (capture, level, raw recording) on its own.
#include "decode/read_block.h"

namespace bandlauf {

struct TBlockReader::TState {};

TBlockReader::TBlockReader(double, int) : FState(std::make_unique<TState>()) {}
TBlockReader::~TBlockReader() = default;
void TBlockReader::Push(const float*, std::size_t) {}
void TBlockReader::Finish() {}
std::vector<TReadBlock> TBlockReader::TakeBlocks() { return {}; }

}  // namespace bandlauf
