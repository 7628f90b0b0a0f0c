// SPDX-License-Identifier: MIT
// The WAV writer: the output run into a file saved atomically.
#include "signal/wav_file.h"

#include "common/errors.h"
#include "common/file_io.h"
#include "common/wav_header.h"

#include <cstdint>
#include <vector>

namespace bandlauf {

namespace {

// The encoder hands over a second of signal at a time; the file gets it in pieces of
// WavWriteBytes, since a flush of many small writes costs about twice that of a few
// large ones (bench/README.md).
constexpr std::size_t WavWriteBytes = std::size_t{1} << 20;

class TWavFileSink : public TSampleSink {
public:
  explicit TWavFileSink(TAtomicFile& file) : FFile(file) { FPending.reserve(WavWriteBytes); }
  bool TakeSamples(const std::uint8_t* buf, std::int32_t count) override {
    FPending.insert(FPending.end(), buf, buf + count);
    if (FPending.size() >= WavWriteBytes) Flush();
    return true;
  }
  void Flush() {
    if (!FPending.empty()) FFile.Write(FPending.data(), FPending.size());
    FPending.clear();
  }

private:
  TAtomicFile& FFile;
  std::vector<std::uint8_t> FPending;
};

}  // namespace

void WriteWAVFile(TEncoder& encoder, const std::string& fileName, const TKCBinaryFile& image, TTimingId timingId) {
  CheckWavLength(image, timingId);
  TAtomicFile file(fileName);
  // The sizes are filled in when the run has ended.
  file.Write(WavHeader(SignalWavFormat, 0).data(), WavHeaderSize);
  TWavFileSink sink(file);
  RunOutput(encoder, image, timingId, sink);
  sink.Flush();
  const auto header = WavHeader(SignalWavFormat, file.Size() - WavHeaderSize);
  file.WriteAt(0, header.data(), header.size());
  file.Commit();
}

}  // namespace bandlauf
