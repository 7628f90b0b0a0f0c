// SPDX-License-Identifier: MIT
// The reading that goes along with a recording as it arrives, for every program that
// records (the CLI's `record`, the reading window): each chunk through the block reader,
// the blocks it completes kept and counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/read_block.h"

namespace bandlauf {

// What the recording has found so far, for a progress display.
struct TRecordTally {
  std::int64_t Samples = 0;
  std::int64_t Files = 0;      // file starts: the first block, and each block after one numbered 0xFF
  std::int64_t Blocks = 0;
  std::int64_t BadBlocks = 0;  // read, but not good
};

class TLiveReading {
public:
  explicit TLiveReading(double sampleRate);
  void TakeChunk(const float* samples, std::size_t count);
  // The recording has ended: a block it cut off is completed with what was read.
  void Finish();
  const std::vector<TReadBlock>& Blocks() const { return FBlocks; }
  // After Finish: the recording ended inside the tape's signal.
  bool CutAtEnd() const { return FReader.CutAtEnd(); }
  const TRecordTally& Tally() const { return FTally; }
  const TBlockReader& Reader() const { return FReader; }

private:
  void Collect();

  TBlockReader FReader;
  std::vector<TReadBlock> FBlocks;
  TRecordTally FTally;
};

}  // namespace bandlauf
