// SPDX-License-Identifier: MIT
// The lookup of a timing row by its id.
#include "tape/timings.h"

#include "common/errors.h"

namespace bandlauf {

const TTapeTiming& TimingOf(TTimingId id) {
  if (!IsTapeTiming(id)) throw Exception("Ungültige Signalart");
  return TapeTimings[TimingPosition(id)];
}

}  // namespace bandlauf
