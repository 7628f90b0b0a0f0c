// SPDX-License-Identifier: MIT
// Fuzz target for the way from blocks to files: any row of blocks, in several
// recordings, split, merged, named and laid out as tape files; the results must keep
// their promises.
#include <cstdint>
#include <string>
#include <vector>

#include "merge/tape_files.h"
#include "tests/fuzz/found_file_checks.h"

using namespace bandlauf;

namespace {

// Input: per block a control byte (bit 0: wrong sum, bit 1: not framed, bits 2-3: sync
// run before it, bit 4: a new recording begins, bit 5: right channel, bit 6: time lost
// before it, bit 7: the recording ends inside the signal), the block number, a count n
// and n data bytes (the rest zero).
constexpr std::int64_t SyncRuns[4] = {6000, 5296, 160, 416};

std::vector<TRecording> Recordings(const std::uint8_t* data, std::size_t size) {
  std::vector<TRecording> recordings(1);
  double place = 0;
  std::size_t at = 0;
  while (at + 3 <= size) {
    const std::uint8_t control = data[at];
    TReadBlock b;
    b.Bytes[0] = data[at + 1];
    const std::size_t n = std::min<std::size_t>({data[at + 2], BlockDataSize, size - at - 3});
    for (std::size_t i = 0; i < n; ++i) b.Bytes[1 + i] = data[at + 3 + i];
    at += 3 + n;
    unsigned sum = 0;
    for (std::size_t i = 1; i < BlockSize; ++i) sum += b.Bytes[i];
    b.SumComputed = static_cast<std::uint8_t>(sum);
    b.SumRead = static_cast<std::uint8_t>(sum ^ (control & 1));
    b.Framed = (control & 2) == 0;
    b.SyncWaves = SyncRuns[(control >> 2) & 3];
    b.Channel = (control >> 5) & 1;
    // Its place: a sync wave of about 1 ms, a block of about 1 s, time lost as asked.
    b.SyncWave = 1.0 / 1050;
    if (control & 0x40) place += 1.0 + n / 50.0;
    b.Start = place;
    b.DataStart = place + static_cast<double>(b.SyncWaves) * b.SyncWave;
    b.End = place = b.DataStart + 0.9 + n / 400.0;
    if ((control & 0x10) && !recordings.back().Blocks.empty()) recordings.emplace_back();
    recordings.back().Path = "r" + std::to_string(recordings.size());
    recordings.back().CutAtEnd = (control & 0x80) != 0;
    recordings.back().Blocks.push_back(b);
  }
  return recordings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<TRecording> recordings = Recordings(data, size);
  std::size_t heard = 0;
  for (const TRecording& r : recordings) heard += r.Blocks.size();
  for (const TFoundFile& f : MergeFiles(recordings)) CheckFoundFile(f, recordings.size());
  Check(heard <= size);
  return 0;
}
