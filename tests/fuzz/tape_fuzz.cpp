// Fuzz target: a file of any content and name goes through the loader, the header edits,
// both save layouts and the encoder.
#include <fuzzer/FuzzedDataProvider.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/errors.h"
#include "tape/tape_image.h"
#include "signal/output_run.h"

using namespace bandlauf;

namespace {

const std::string& WorkDir() {
  static const std::string dir = [] {
    // tmpfs keeps the saves cheap (no disk flush per input).
    char templ[] = "/dev/shm/bandlauf-fuzz-XXXXXX";
    const char* d = ::mkdtemp(templ);
    if (!d) abort();
    std::atexit([] { ::rmdir(WorkDir().c_str()); });
    return std::string(d);
  }();
  return dir;
}

std::string FileName(FuzzedDataProvider& in) {
  static const char* const extensions[] = {".tap", ".kcc", ".com", ".sss", ".bin", "", ".SSS", ".a.b.sss",
                                           ".sss.tap", "."};
  std::string base = in.ConsumeRandomLengthString(12);
  for (char& c : base)
    if (c == '/' || c == '\0') c = '_';
  if (base.empty() || base == "." || base == "..") base = "f";
  return base + extensions[in.ConsumeIntegralInRange<std::size_t>(0, std::size(extensions) - 1)];
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

class DiscardSink : public TSampleSink {
public:
  bool TakeSamples(const std::uint8_t*, std::int32_t count) override {
    total += count;
    return total < 300000;  // keep each input quick: stop long tapes early
  }
  std::int64_t total = 0;
};

void CheckInvariants(const TTape& tape) {
  const TKCBinaryFile& TapeImage = tape.TapeImage;
  const TTapeHeader& TapeHeader = tape.TapeHeader;
  if (TapeHeader.Kind == "MC" || TapeHeader.Kind == "BASIC") {
    if (TapeImage.size() < static_cast<std::size_t>(BlockSize) || TapeImage.size() % BlockSize != 0) abort();
    if (static_cast<std::size_t>(TapeHeader.Size) != TapeImage.size()) abort();
  } else if (!TapeImage.empty()) {
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  TTape tape;
  const std::string path = WorkDir() + "/" + FileName(in);
  const std::string nameText = in.ConsumeRandomLengthString(20);
  const std::string aadrText = in.ConsumeRandomLengthString(10);
  const std::string sadrText = in.ConsumeRandomLengthString(10);
  const int timing = in.ConsumeIntegralInRange(0, 3);
  const std::vector<std::uint8_t> content = in.ConsumeRemainingBytes<std::uint8_t>();
  WriteFile(path, content);

  try {
    tape = LoadTapeImage(path, [](const std::string&) {});
  } catch (const Exception&) {
  }
  CheckInvariants(tape);
  const std::size_t length = tape.TapeImage.size();
  SetFileName(tape, nameText);
  try {
    SetLoadAddress(tape, aadrText);
  } catch (const EConvertError&) {
  }
  try {
    SetStartAddress(tape, sadrText);
  } catch (const EConvertError&) {
  }
  if (tape.TapeImage.size() != length) abort();  // edits never change the length

  for (TTapeLayout layout : {TTapeLayout::tlTapeFile, TTapeLayout::tlDataOnly}) {
    const std::string out = path + ".out";
    try {
      SaveTapeImage(tape, out, layout);
    } catch (const Exception&) {
    }
    ::unlink(out.c_str());
  }
  DiscardSink sink;
  TEncoder encoder;
  RunOutput(encoder, TapeImage, timing, sink);
  ::unlink(path.c_str());
  return 0;
}
