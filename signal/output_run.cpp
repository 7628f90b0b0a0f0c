// SPDX-License-Identifier: MIT
// The output run.
#include "signal/output_run.h"

#include "common/errors.h"

namespace bandlauf {

bool RunOutput(TEncoder& encoder, const TKCBinaryFile& image, TTimingId timingId, TSampleSink& sink) {
  const TTapeTiming& timing = TimingOf(timingId);
  if (encoder.Running()) throw Exception("Die Ausgabe läuft bereits");
  struct TLevelScope {
    TEncoder& e;
    bool negative = e.Amplitude < 0;
    ~TLevelScope() { e.RestoreLevel(negative); }
  } level{encoder};
  return encoder.Run(timing, sink, [&](TEncoder& e) { e.EmitTape(image); });
}

}  // namespace bandlauf
