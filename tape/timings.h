// SPDX-License-Identifier: MIT
// The signal timings a tape is written with, one row each with its name in the timing
// list, and the sample rate they are counted in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "tape/tape_image.h"

namespace bandlauf {

// Samples per second of every signal this program makes.
inline constexpr std::int32_t SampleRate = 22050;

// The timings, in the order of the timing list (the window's list and the CLI's
// --timing numbers).
enum class TTimingId { tiZ9001, tiTurbo, tiFastSync, tiSlowSync };

// One signal timing: its id, its name in the timing list and its wave lengths.
struct TTapeTiming {
  TTimingId Id;
  const char* Name;
  std::int32_t LeadInWaves;    // sync waves before the first block
  std::int32_t BlockGapWaves;  // before a block that follows one not numbered LastBlockNumber
  std::int32_t FileGapWaves;   // before a block that follows one numbered LastBlockNumber
  std::uint8_t SepSamples;     // one separator wave
  std::uint8_t ZeroSamples;    // one 0-bit wave and the closing wave
  std::uint8_t OneSamples;     // one 1-bit wave and one sync wave
};

inline constexpr std::array<TTapeTiming, 4> TapeTimings = {{
    {TTimingId::tiZ9001, "Z9001", 6000, 160, 5296, 39, 11, 21},
    {TTimingId::tiTurbo, "Z9001-Turbo (2x)", 6000, 160, 5296, 20, 6, 11},
    {TTimingId::tiFastSync, "Z9001 fastsync", 2048, 160, 416, 39, 11, 21},
    {TTimingId::tiSlowSync, "Z9001 slowsync (LIST)", 6000, 928, 5296, 39, 11, 21},
}};

// The timing a signal is made with unless another is chosen.
inline constexpr TTimingId DefaultTiming = TTimingId::tiZ9001;

// The position of a timing in the list.
constexpr std::size_t TimingPosition(TTimingId id) { return static_cast<std::size_t>(id); }

// The timing at a position of the list; a position outside the list gives an id that
// TimingOf refuses.
constexpr TTimingId TimingAtPosition(int position) { return static_cast<TTimingId>(position); }

// Every row sits at the position of its id.
static_assert([] {
  for (std::size_t i = 0; i < TapeTimings.size(); ++i)
    if (TimingPosition(TapeTimings[i].Id) != i) return false;
  return true;
}());

// Whether id names a row of TapeTimings.
constexpr bool IsTapeTiming(TTimingId id) { return TimingPosition(id) < TapeTimings.size(); }

// The gap rule: the sync waves before block number `block` (counted from 0) of image.
// The first block follows the lead-in; a block after one numbered LastBlockNumber (the
// end of a file) follows the file gap; any other the block gap.
inline std::int32_t SyncWavesBefore(const TTapeTiming& timing, const TKCBinaryFile& image, std::size_t block) {
  if (block == 0) return timing.LeadInWaves;
  return image[(block - 1) * BlockSize] == LastBlockNumber ? timing.FileGapWaves : timing.BlockGapWaves;
}

// The row of a timing. Raises Exception ("Ungültige Signalart") for an id outside the
// table.
const TTapeTiming& TimingOf(TTimingId id);

}  // namespace bandlauf
