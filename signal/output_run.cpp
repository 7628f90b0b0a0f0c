// The output run and the WAV writer.
#include "signal/output_run.h"

#include <array>
#include <memory>

#include "signal/encoder.h"
#include "common/errors.h"
#include "common/file_io.h"

namespace bandlauf {

namespace {

// The sink of the run in progress; null between runs.
SampleSink* CurrentSink = nullptr;

// Thrown through the encoder when the sink ends the run.
struct RunEnded {};

// Puts SampleBuf and the sink back to "no run", also when the run ends by an exception.
// The level is put back as the run found it (its sign) at the volume control's current
// magnitude: a run that ends early stops wherever its last sample left Amplitude.
struct RunScope {
  std::unique_ptr<std::uint8_t[]> buf;
  bool negative;
  explicit RunScope(SampleSink& sink) : buf(new std::uint8_t[SampleBufSize]), negative(Amplitude < 0) {
    SampleBuf = buf.get();
    SamplePos = 0;
    CurrentSink = &sink;
  }
  ~RunScope() {
    SampleBuf = nullptr;
    CurrentSink = nullptr;
    RestoreLevel(negative);
  }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;
};

// The WAV file as first written; the two size fields (offsets 4 and 40) are filled in
// when the run has ended.
constexpr std::array<std::uint8_t, WavHeaderSize> WavHeader = {
    'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
    16, 0, 0, 0,        // format chunk length
    1, 0, 1, 0,         // PCM, one channel
    0x22, 0x56, 0, 0,   // 22050 samples per second
    0x22, 0x56, 0, 0,   // 22050 bytes per second
    1, 0, 8, 0,         // 1 byte per frame, 8 bits per sample
    'd', 'a', 't', 'a', 0, 0, 0, 0};

class WavFileSink : public SampleSink {
public:
  explicit WavFileSink(TAtomicFile& file) : file_(file) {}
  bool FlushSamples(const std::uint8_t* buf, std::int32_t count) override {
    file_.Write(buf, static_cast<std::size_t>(count));
    return true;
  }

private:
  TAtomicFile& file_;
};

void WriteLE32(TAtomicFile& file, std::uint64_t offset, std::uint32_t value) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                 static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  file.WriteAt(offset, bytes, sizeof bytes);
}

void CheckTimingIndex(int timingIndex) {
  if (timingIndex < 0 || timingIndex >= static_cast<int>(TapeTimings.size()))
    throw Exception("Ungültige Signalart");
}

}  // namespace

void FlushSamples() {
  if (!CurrentSink->FlushSamples(SampleBuf, SamplePos)) throw RunEnded{};
}

bool RunOutput(const TKCBinaryFile& image, int timingIndex, SampleSink& sink) {
  CheckTimingIndex(timingIndex);
  // The run state is one of a kind: a second run while one waits in its sink would
  // take it over.
  if (CurrentSink) throw Exception("Die Ausgabe läuft bereits");
  RunScope run(sink);
  Timing = TapeTimings[static_cast<std::size_t>(timingIndex)];
  try {
    EmitTape(image);
    if (SamplePos > 0) FlushSamples();  // the last, partial buffer
  } catch (const RunEnded&) {
    return false;
  }
  return true;
}

void WriteWAVFile(const std::string& fileName, const TKCBinaryFile& image, int timingIndex) {
  CheckTimingIndex(timingIndex);
  // The RIFF size fields hold 32 bits; a longer signal would make a broken file.
  const std::int64_t samples = TapeSampleCount(image, TapeTimings[static_cast<std::size_t>(timingIndex)]);
  if (samples > MaxWavSamples)
    throw Exception("Das Signal ist zu lang für eine WAV-Datei (höchstens 4 GiB)");
  TAtomicFile file(fileName);
  file.Write(WavHeader.data(), WavHeader.size());
  WavFileSink sink(file);
  RunOutput(image, timingIndex, sink);
  const auto length = static_cast<std::uint32_t>(file.Size());
  WriteLE32(file, 4, length - 8);
  WriteLE32(file, 40, length - WavHeaderSize);
  file.Commit();
}

}  // namespace bandlauf
