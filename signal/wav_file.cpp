// SPDX-License-Identifier: MIT
// The WAV writer: the output run into a file saved atomically.
#include "signal/wav_file.h"

#include "common/errors.h"
#include "common/file_io.h"
#include "common/wav_header.h"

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

void WriteWAVFile(TEncoder& encoder, const std::string& fileName, const TKCBinaryFile& image, TTimingId timingId) {
  CheckWavLength(image, timingId);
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
