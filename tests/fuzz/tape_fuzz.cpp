// SPDX-License-Identifier: MIT
// Fuzz target for the paths through the file system: a file of any content and name is
// loaded from disk, its header edited, and saved in both layouts and, when short, as a
// WAV file; each saved file is read back. The loader, the edits and the encoder have
// their own in-memory targets.
#include <fuzzer/FuzzedDataProvider.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/file_io.h"
#include "signal/encoder.h"
#include "signal/output_run.h"
#include "signal/wav_file.h"
#include "tape/tape_image.h"
#include "tape/tape_io.h"

using namespace bandlauf;

namespace {

// ---- Adapters: the only calls into the core; each takes the tape it works on. -----

void Load(TTape& tape, const std::string& path) {
  try {
    tape = LoadTapeImage(path, [](const std::string&) {});
  } catch (const Exception&) {
  }
}

void Edit(TTape& tape, const std::string& name, const std::string& aadr, const std::string& sadr) {
  SetFileName(tape, name);
  try {
    SetLoadAddress(tape, aadr);
  } catch (const EConvertError&) {
  }
  try {
    SetStartAddress(tape, sadr);
  } catch (const EConvertError&) {
  }
}

void Save(const TTape& tape, const std::string& path, TTapeLayout layout) { SaveTapeImage(tape, path, layout); }
std::vector<std::uint8_t> Expected(const TTape& tape, TTapeLayout layout) {
  return EncodeTapeFile(tape.TapeImage, layout);
}

void SaveWav(const TTape& tape, const std::string& path, TTimingId timing) {
  TEncoder encoder;
  WriteWAVFile(encoder, path, tape.TapeImage, timing);
}
std::int64_t SignalLength(const TTape& tape, TTimingId timing) {
  return TapeSampleCount(tape.TapeImage, TimingOf(timing));
}

// ---- Checks ----------------------------------------------------------------------

void Require(bool condition) {
  if (!condition) abort();
}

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

std::uint32_t LE32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Only images this short are also saved as WAV files (the lead-in alone is
// thousands of waves).
constexpr std::size_t MaxWavImage = 2 * BlockSize;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  TTape tape;
  const std::string path = WorkDir() + "/" + FileName(in);
  const std::string nameText = in.ConsumeRandomLengthString(20);
  const std::string aadrText = in.ConsumeRandomLengthString(10);
  const std::string sadrText = in.ConsumeRandomLengthString(10);
  const TTimingId timing = TimingAtPosition(in.ConsumeIntegralInRange(0, static_cast<int>(TapeTimings.size()) - 1));
  const std::vector<std::uint8_t> content = in.ConsumeRemainingBytes<std::uint8_t>();
  WriteFile(path, content);

  Load(tape, path);
  Edit(tape, nameText, aadrText, sadrText);

  // Each save, also over the file saved before, leaves exactly the bytes of its layout.
  const std::string out = path + ".out";
  for (TTapeLayout layout : {TTapeLayout::tlTapeFile, TTapeLayout::tlDataOnly}) {
    Save(tape, out, layout);
    Require(ReadWholeFile(out) == Expected(tape, layout));
  }
  if (tape.TapeImage.size() <= MaxWavImage) {
    SaveWav(tape, out, timing);
    const std::vector<std::uint8_t> wav = ReadWholeFile(out);
    Require(static_cast<std::int64_t>(wav.size()) == static_cast<std::int64_t>(WavHeaderSize) + SignalLength(tape, timing));
    Require(LE32(wav, 4) == wav.size() - 8 && LE32(wav, 40) == wav.size() - WavHeaderSize);
  }
  ::unlink(out.c_str());
  ::unlink(path.c_str());
  return 0;
}
