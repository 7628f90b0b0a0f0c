// SPDX-License-Identifier: MIT
// `record`: captures from the sound server and reads the tape signal while recording;
// stopping (Ctrl-C, SIGTERM) is its normal end, after which it writes what was found
// as `read` does.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decode/input_level.h"
#include "decode/read_block.h"

namespace bandlauf {

struct TRecordOptions {
  std::string Folder;  // -o
  std::string Source;  // --source; empty: the server's default source
  std::string Wav;     // --wav; empty: the recording is not kept
  bool Json = false;
};

// What the recording has found so far, for the progress line.
struct TRecordTally {
  std::int64_t Samples = 0;
  std::int64_t Files = 0;      // file starts: the first block, and each block after one numbered 0xFF
  std::int64_t Blocks = 0;
  std::int64_t BadBlocks = 0;  // read, but not good
};

// The reading that goes along with the recording: each chunk of samples goes through
// the block reader, and the blocks it completes are kept and counted.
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

// Records until stop is set (or the recording breaks off), then writes what was found.
// A --wav file that fails while recording (a full disk) is given up with a warning; the
// capture and the reading go on. Returns `read`'s exit code; 1 when the recording broke
// off or the WAV file failed. Raises Exception when it cannot start (no server, unknown
// source, an output folder or a --wav file that can't be created).
int RunRecord(const TRecordOptions& options, const std::atomic<bool>& stop);

}  // namespace bandlauf
