// SPDX-License-Identifier: MIT
// The reading along with a recording.
#include "decode/live_reading.h"

namespace bandlauf {

TLiveReading::TLiveReading(double sampleRate) : FReader(sampleRate) {}

void TLiveReading::TakeChunk(const float* samples, std::size_t count) {
  FReader.Push(samples, count);
  FTally.Samples += static_cast<std::int64_t>(count);
  Collect();
}

void TLiveReading::Finish() {
  FReader.Finish();
  Collect();
}

void TLiveReading::Collect() {
  for (TReadBlock& block : FReader.TakeBlocks()) {
    // A rough count for a progress display; the report tells files apart properly.
    if (FBlocks.empty() || FBlocks.back().Number() == LastBlockNumber) ++FTally.Files;
    ++FTally.Blocks;
    if (!block.Good()) ++FTally.BadBlocks;
    FBlocks.push_back(std::move(block));
  }
}

}  // namespace bandlauf
