// SPDX-License-Identifier: MIT
// What the reader took each wave of a block for, placed in time, and the bytes those
// waves make: the finest view of a block, where a user sees where and why it went
// wrong. Built from what a block read keeps (its bytes, how clearly each wave was its
// kind, the bits a lost byte still had) and the wave lengths of its timing.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "decode/read_block.h"
#include "report/reading_view.h"

namespace bandlauf {

// What a wave was taken for.
enum class TWaveTaken { wtSync, wtSeparator, wtZero, wtOne, wtUnread };

// The legend of the waves, in the order of TWaveTaken ("sync", "Synchronisation", its
// colour, the letter over a wave wide enough).
inline constexpr std::array<TViewKey, 5> WaveKeys = {{
    {"sync", "Synchronisation", "#9aa5b8", "S"},
    {"separator", "Trennwelle", "#5a6478", "T"},
    {"zero", "0-Bit", "#7fb2e5", "0"},
    {"one", "1-Bit", "#e5b27f", "1"},
    {"unread", "nicht gelesen", "#d7322d", "?"},
}};
const TViewKey& WaveKeyOf(TWaveTaken taken);
// The legend's text for a wave or byte read but in doubt (hatched, or red).
inline constexpr const char* DoubtfulWaveText = "unsicher";

struct TWaveMark {
  double Start = 0, End = 0;  // seconds in the recording
  TWaveTaken Taken = TWaveTaken::wtUnread;
  // Read, but close to a decision boundary: the wave a repair or a copy may overrule.
  bool Doubtful = false;
};

// A byte of the block: 0 the number, 1..128 the data, 129 the sum.
struct TByteMark {
  double Start = 0, End = 0;
  int Index = 0;
  std::string Text;  // "3F"; "??" where its bits are not all known
  bool Doubtful = false;
};

struct TBlockWaves {
  std::vector<TWaveMark> Waves;
  std::vector<TByteMark> Bytes;
};

// The waves and bytes of a block that lie between two seconds of the recording. The
// places follow the wave lengths of the block's timing at the speed its sync waves ran
// (for a block read to its end, stretched to end where its last wave ended).
TBlockWaves BlockWaves(const TReadBlock& block, double from, double to);

// The view as JSON for the page: {"waves": [{"start", "end", "taken", "doubtful"}],
// "bytes": [{"start", "end", "index", "text", "doubtful"}]}.
nlohmann::ordered_json BlockWavesJson(const TBlockWaves& waves);

}  // namespace bandlauf
