// The message for a live signal with gaps.
#include "signal/dropouts.h"

#include <algorithm>
#include <cstdio>
#include <vector>

std::string MinSec(std::int64_t samples) {
  const std::int64_t s = samples / SampleRate;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
  return buf;
}

std::string DropoutMessage(const TKCBinaryFile& image, const TTapeTiming& timing, std::int32_t count,
                           std::int64_t firstAt) {
  std::vector<std::int64_t> starts;
  TapeSampleCount(image, timing, &starts);
  // The block whose sync waves or data were playing; block 1 from the first sample on.
  const auto block = std::max<std::ptrdiff_t>(1, std::upper_bound(starts.begin(), starts.end(), firstAt) - starts.begin());
  char buf[320];
  std::snprintf(buf, sizeof buf,
                "Die Ausgabe hatte %d Aussetzer (zuerst bei %s, Block %td von %zu). Der Z9001 hat das Signal "
                "wahrscheinlich nicht vollständig erhalten.",
                count, MinSec(firstAt).c_str(), block, starts.size());
  return buf;
}
