// What a live run reports when its signal had gaps.
#pragma once

#include <cstdint>
#include <string>

#include "signal/encoder.h"
#include "tape/tape_image.h"

// The time of a sample as m:ss.
std::string MinSec(std::int64_t samples);

// The message for count gaps in the live signal of image with timing, the first after
// firstAt samples had been heard: the time as m:ss and the block (counted from 1) at
// that point.
std::string DropoutMessage(const TKCBinaryFile& image, const TTapeTiming& timing, std::int32_t count,
                           std::int64_t firstAt);
