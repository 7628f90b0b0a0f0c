// SPDX-License-Identifier: MIT
// The output run.
#include "signal/output_run.h"

#include "common/errors.h"

namespace bandlauf {

const TTapeTiming& TimingAt(int timingIndex) {
  if (timingIndex < 0 || timingIndex >= static_cast<int>(TapeTimings.size()))
    throw Exception("Ungültige Signalart");
  return TapeTimings[static_cast<std::size_t>(timingIndex)];
}

bool RunOutput(TEncoder& encoder, const TKCBinaryFile& image, int timingIndex, TSampleSink& sink) {
  const TTapeTiming& timing = TimingAt(timingIndex);
  if (encoder.Running()) throw Exception("Die Ausgabe läuft bereits");
  struct TLevelScope {
    TEncoder& e;
    bool negative = e.Amplitude < 0;
    ~TLevelScope() { e.RestoreLevel(negative); }
  } level{encoder};
  return encoder.Run(timing, sink, [&](TEncoder& e) { e.EmitTape(image); });
}

}  // namespace bandlauf
