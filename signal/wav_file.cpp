// SPDX-License-Identifier: MIT
// The WAV writer: the output run into a file saved atomically.
#include "signal/wav_file.h"

#include <array>

#include "common/errors.h"
#include "common/file_io.h"

namespace bandlauf {

namespace {

constexpr std::array<std::uint8_t, 4> LE16(std::int32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), 0, 0};
}
constexpr std::array<std::uint8_t, 4> LE32(std::int64_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

constexpr std::uint16_t WavFormatPCM = 1;
constexpr std::int32_t WavFormatChunkSize = 16;

// The WAV file as first written; the two size fields (RiffSizeAt and DataSizeAt) are
// filled in when the run has ended.
constexpr std::size_t RiffSizeAt = 4;
constexpr std::size_t DataSizeAt = 40;
constexpr std::array<std::uint8_t, WavHeaderSize> WavHeader = [] {
  std::array<std::uint8_t, WavHeaderSize> h{};
  std::size_t at = 0;
  auto put = [&](std::array<std::uint8_t, 4> bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) h[at++] = bytes[i];
  };
  auto tag = [&](const char (&t)[5]) {
    for (int i = 0; i < 4; ++i) h[at++] = static_cast<std::uint8_t>(t[i]);
  };
  tag("RIFF");
  put(LE32(0), 4);  // RIFF size, filled in later
  tag("WAVE");
  tag("fmt ");
  put(LE32(WavFormatChunkSize), 4);
  put(LE16(WavFormatPCM), 2);
  put(LE16(WavChannels), 2);
  put(LE32(SampleRate), 4);
  put(LE32(WavByteRate), 4);
  put(LE16(WavBlockAlign), 2);
  put(LE16(WavBitsPerSample), 2);
  tag("data");
  put(LE32(0), 4);  // data size, filled in later
  return h;
}();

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

void WriteLE32(TAtomicFile& file, std::uint64_t offset, std::uint32_t value) {
  const auto bytes = LE32(value);
  file.WriteAt(offset, bytes.data(), bytes.size());
}

}  // namespace

void WriteWAVFile(TEncoder& encoder, const std::string& fileName, const TKCBinaryFile& image, int timingIndex) {
  const TTapeTiming& timing = TimingAt(timingIndex);
  // The RIFF size fields hold 32 bits; a longer signal would make a broken file.
  if (TapeSampleCount(image, timing, nullptr, MaxWavSamples) > MaxWavSamples)
    throw Exception("Das Signal ist zu lang für eine WAV-Datei (höchstens 4 GiB)");
  TAtomicFile file(fileName);
  file.Write(WavHeader.data(), WavHeader.size());
  TWavFileSink sink(file);
  RunOutput(encoder, image, timingIndex, sink);
  const auto length = static_cast<std::uint32_t>(file.Size());
  WriteLE32(file, RiffSizeAt, length - 8);
  WriteLE32(file, DataSizeAt, length - WavHeaderSize);
  file.Commit();
}

}  // namespace bandlauf
