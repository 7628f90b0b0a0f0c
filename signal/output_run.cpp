// SPDX-License-Identifier: MIT
// The output run.
#include "signal/output_run.h"

#include <algorithm>

#include "common/errors.h"

namespace bandlauf {

bool RunOutput(TEncoder& encoder, const TKCBinaryFile& image, TTimingId timingId, TSampleSink& sink) {
  const TTapeTiming& timing = TimingOf(timingId);
  // Must come before the level scope below: otherwise refusing a second call would run
  // RestoreLevel on an encoder that is in the middle of a half wave.
  if (encoder.Running()) throw Exception("Die Ausgabe läuft bereits");
  struct TLevelScope {
    TEncoder& e;
    bool negative = e.Amplitude < 0;
    ~TLevelScope() { e.RestoreLevel(negative); }
  } level{encoder};
  return encoder.Run(timing, sink, [&](TEncoder& e) { e.EmitTape(image); });
}

// The limit ends the counting walk early for a signal that is too long; exactly MaxWavSamples
// still passes.
void CheckWavLength(const TKCBinaryFile& image, TTimingId timingId) {
  // The RIFF size fields hold 32 bits; a longer signal would make a broken file.
  if (TapeSampleCount(image, TimingOf(timingId), nullptr, MaxWavSamples) > MaxWavSamples)
    throw Exception("Das Signal ist zu lang für eine WAV-Datei (höchstens 4 GiB)");
}

std::vector<std::uint8_t> SignalWavBytes(TEncoder& encoder, const TKCBinaryFile& image, TTimingId timingId) {
  CheckWavLength(image, timingId);
  struct TBytesSink : TSampleSink {
    std::vector<std::uint8_t> Bytes;
    bool TakeSamples(const std::uint8_t* buf, std::int32_t count) override {
      Bytes.insert(Bytes.end(), buf, buf + count);
      return true;
    }
  } sink;
  // Keeps room for the header, whose data size is known only after the run; the samples are
  // appended behind it.
  sink.Bytes.resize(WavHeaderSize);
  // The result can be ignored: this sink accepts every buffer, so it does not end the run early.
  RunOutput(encoder, image, timingId, sink);
  const auto header = WavHeader(SignalWavFormat, sink.Bytes.size() - WavHeaderSize);
  std::copy(header.begin(), header.end(), sink.Bytes.begin());
  // sink.Bytes is a member, so a plain return would copy the whole signal.
  return std::move(sink.Bytes);
}

}  // namespace bandlauf
