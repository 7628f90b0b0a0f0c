// SPDX-License-Identifier: MIT
// The core on its own: a tape from bytes, its signal into memory, read back by the block
// reader and merged into files, with nothing but the core and the C++ library linked
// (no test framework either: it would bring threads along).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "decode/read_block.h"
#include "report/read_report.h"
#include "merge/tape_files.h"
#include "merge/write_files.h"
#include "signal/encoder.h"
#include "signal/output_run.h"
#include "signal/sample_sink.h"
#include "tape/tape_image.h"

namespace {

using namespace bandlauf;

int failures = 0;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::printf("FEHLER: %s\n", what);
    ++failures;
  }
}

// The encoder's samples, kept in memory.
class TMemorySink : public TSampleSink {
public:
  std::vector<std::uint8_t> Samples;
  bool TakeSamples(const std::uint8_t* buf, std::int32_t count) override {
    Samples.insert(Samples.end(), buf, buf + count);
    return true;
  }
};

// A program of a few blocks that a memory dump would hold: bytes that change from block
// to block, so that a block read in the wrong place shows.
std::vector<std::uint8_t> Program() {
  std::vector<std::uint8_t> bytes(3 * BlockDataSize + 17);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + i / 128);
  return bytes;
}

// The tape's signal with one timing, read back and merged: the tape file bytes found.
std::vector<std::vector<std::uint8_t>> RoundTrip(const TTape& tape, TTimingId timing) {
  TEncoder encoder;
  TMemorySink sink;
  Check(RunOutput(encoder, tape.TapeImage, timing, sink), "die Ausgabe lief nicht bis zum Ende");
  Check(static_cast<std::int64_t>(sink.Samples.size()) == TapeSampleCount(tape.TapeImage, TimingOf(timing)),
        "die Zahl der Abtastwerte stimmt nicht");

  TBlockReader reader(SampleRate);
  std::vector<float> x(sink.Samples.size());
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = (static_cast<float>(sink.Samples[i]) - 128.0f) / 128.0f;
  reader.Push(x.data(), x.size());
  reader.Finish();
  const std::vector<TRecording> recordings{{"speicher", reader.TakeBlocks(), reader.CutAtEnd()}};
  std::vector<TWrittenFile> written;
  std::vector<std::vector<std::uint8_t>> files;
  for (const TFoundFile& file : MergeFiles(recordings)) {
    Check(file.Ok(), "eine gefundene Datei ist nicht in Ordnung");
    files.push_back(TapeFileBytes(file));
    written.push_back({file, TapeFileBaseName(file) + ".tap"});
  }
  Check(ReadSummary(written, recordings).find("1 Datei gefunden, 1 in Ordnung.") != std::string::npos, "die Zusammenfassung zählt falsch");
  return files;
}

}  // namespace

int main() {
  try {
    const TTape dump = BuildTapeImage(Program(), "KERN.COM", "KERN.COM", {});
    Check(dump.SourceKind == TTapeSourceKind::skMemoryDump, "die Bytes wurden nicht als Speicherabzug geladen");
    const std::vector<std::uint8_t> tapeFile = EncodeTapeFile(dump.TapeImage, TTapeLayout::tlTapeFile);
    // The saved bytes load again as the same tape.
    const TTape tape = BuildTapeImage(tapeFile, "KERN.TAP", "KERN.TAP", {});
    Check(tape.TapeImage == dump.TapeImage && tape.TapeHeader == dump.TapeHeader,
          "die Bandabbild-Bytes laden nicht als dasselbe Band");
    for (const TTapeTiming& timing : TapeTimings) {
      const auto files = RoundTrip(tape, timing.Id);
      Check(files.size() == 1 && files[0] == tapeFile, "das gelesene Band gleicht dem geschriebenen nicht");
    }
  } catch (const std::exception& e) {
    std::printf("FEHLER: %s\n", e.what());
    return 1;
  }
  return failures == 0 ? 0 : 1;
}
