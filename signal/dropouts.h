// SPDX-License-Identifier: MIT
// What a live run reports when its signal had gaps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "signal/encoder.h"
#include "tape/tape_image.h"

namespace bandlauf {

// The block (counted from 1) whose sync waves or data are at sample, given the start
// sample of every block; block 1 from the first sample on.
std::int32_t PlayingBlock(const std::vector<std::int64_t>& blockStarts, std::int64_t sample);

// The time of a run, as every front end shows it: "m:ss / m:ss", the time heard (whole
// seconds, rounded down; the whole signal's once it is all heard) and the whole signal
// (rounded up, so that a signal of 0.4 s is not "0:00").
std::string PlayTimeText(std::int64_t played, std::int64_t total);

// Where a run is, as `play` and the web page show it: "m:ss / m:ss  Block k von n"
// (PlayTimeText; the block playing of all blocks).
std::string PlayProgressText(std::int64_t played, std::int64_t total, const std::vector<std::int64_t>& blockStarts);

// The message for count gaps in the live signal of image with timing, the first after
// firstAt samples had been heard: the time as m:ss and the block (counted from 1) at
// that point.
std::string DropoutMessage(const TKCBinaryFile& image, const TTapeTiming& timing, std::int32_t count,
                           std::int64_t firstAt);

}  // namespace bandlauf
