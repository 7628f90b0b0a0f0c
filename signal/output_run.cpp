// SPDX-License-Identifier: MIT
// The output run and the WAV writer.
#include "signal/output_run.h"

#include "common/errors.h"
#include "common/file_io.h"

namespace bandlauf {

namespace {

class TWavFileSink : public TSampleSink {
public:
  explicit TWavFileSink(TAtomicFile& file) : FFile(file) {}
  bool TakeSamples(const std::uint8_t* buf, std::int32_t count) override {
    FFile.Write(buf, static_cast<std::size_t>(count));
    return true;
  }

private:
  TAtomicFile& FFile;
};

}  // namespace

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

void WriteWAVFile(TEncoder& encoder, const std::string& fileName, const TKCBinaryFile& image, TTimingId timingId) {
  const TTapeTiming& timing = TimingOf(timingId);
  // The RIFF size fields hold 32 bits; a longer signal would make a broken file.
  if (TapeSampleCount(image, timing, nullptr, MaxWavSamples) > MaxWavSamples)
    throw Exception("Das Signal ist zu lang für eine WAV-Datei (höchstens 4 GiB)");
  TAtomicFile file(fileName);
  // The sizes are filled in when the run has ended.
  file.Write(WavHeader(SignalWavFormat, 0).data(), WavHeaderSize);
  TWavFileSink sink(file);
  RunOutput(encoder, image, timingId, sink);
  const auto header = WavHeader(SignalWavFormat, file.Size() - WavHeaderSize);
  file.WriteAt(0, header.data(), header.size());
  file.Commit();
}

}  // namespace bandlauf
