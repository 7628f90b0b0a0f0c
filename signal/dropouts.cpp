// SPDX-License-Identifier: MIT
// The message for a live signal with gaps.
#include "signal/dropouts.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/format.h"

namespace bandlauf {

std::int32_t PlayingBlock(const std::vector<std::int64_t>& blockStarts, std::int64_t sample) {
  // Counts the blocks that start at or before sample, so a block's first sample already belongs to
  // it: with starts 0 and 1000, 999 gives 1 and 1000 gives 2. The starts must ascend.
  const auto after = std::upper_bound(blockStarts.begin(), blockStarts.end(), sample) - blockStarts.begin();
  // Keeps the result at 1 for an empty list or a sample before the first start.
  return static_cast<std::int32_t>(std::max<std::ptrdiff_t>(1, after));
}

std::string PlayTimeText(std::int64_t played, std::int64_t total) {
  total = std::max<std::int64_t>(0, total);
  const std::int64_t whole = (total + SampleRate - 1) / SampleRate;
  // Without the first case a finished signal of 2.5 s would stop at "0:02 / 0:03".
  const std::int64_t heard = played >= total ? whole : std::max<std::int64_t>(0, played) / SampleRate;
  return MinSec(heard) + " / " + MinSec(whole);
}

std::string PlayProgressText(std::int64_t played, std::int64_t total, const std::vector<std::int64_t>& blockStarts) {
  return PlayTimeText(played, total) + "  Block " + std::to_string(PlayingBlock(blockStarts, played)) + " von " +
         std::to_string(blockStarts.size());
}

std::string DropoutMessage(const TKCBinaryFile& image, const TTapeTiming& timing, std::int32_t count,
                           std::int64_t firstAt) {
  std::vector<std::int64_t> starts;
  // A counting run without a sample buffer, made only for the starts; image and timing must be
  // those of the live run, or the block is wrong.
  TapeSampleCount(image, timing, &starts);
  char buf[320];
  std::snprintf(buf, sizeof buf,
                "Die Ausgabe hatte %d Aussetzer (zuerst bei %s, Block %d von %zu). Der Z9001 hat das Signal "
                "wahrscheinlich nicht vollständig erhalten.",
                count, MinSec(firstAt / SampleRate).c_str(), PlayingBlock(starts, firstAt), starts.size());
  return buf;
}

}  // namespace bandlauf
