// SPDX-License-Identifier: MIT
// FLAC recordings through libFLAC itself: libsndfile stops at a frame it can't sync to
// and fills a frame with a wrong check sum with silence, both without a word; libFLAC's
// decoder names each damaged frame and goes on with the next good one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "merge/tape_files.h"

namespace bandlauf {

// The next bytes of the file into buffer (at most size); 0 at its end or on an error.
using TFlacBytes = std::function<std::size_t(std::uint8_t* buffer, std::size_t size)>;
// One channel's next samples, scaled to -1..1.
using TFlacSamples = std::function<void(std::size_t channel, const float* samples, std::size_t count)>;

// Decodes a FLAC stream of the given rate and channel count from its first byte and hands
// every sample on, in order. Frames lost to damage are handed on as silence, so that the
// places after them stay right. Returns the fault when frames were damaged or the stream
// ended before the length it declares.
std::optional<TRecordingFault> DecodeFlac(const TFlacBytes& read, int rate, std::size_t channels,
                                          const TFlacSamples& take);

}  // namespace bandlauf
