// SPDX-License-Identifier: MIT
// `record`: the capture, the raw recording and the block reader side by side, with a
// progress line on stderr.
#include "cli/record.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <optional>

#include "audio/capture.h"
#include "audio/recording_file.h"
#include "cli/read_result.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/format.h"
#include "common/latin1.h"

namespace bandlauf {

namespace {

using namespace std::chrono_literals;

// The exit code of a recording that broke off or whose WAV file failed (as of `read`
// with a file it could not read).
constexpr int ExitBrokenOff = 1;
// How long one wait for samples lasts: a stop is noticed within it.
constexpr auto TakeWait = 100ms;

// Where the recording is and what it has found: a line updated a few times a second
// on a terminal (short enough for 80 columns), and into a log one line every few
// seconds. A level warning is written on a line of its own when it begins; the
// progress line carries its short form while it lasts.
class TRecordProgress {
public:
  explicit TRecordProgress(double rate) : FRate(rate), FTty(isatty(STDERR_FILENO) != 0) {}

  void Show(const TRecordTally& tally, const TLevelReading& level, std::int64_t lost, bool force = false) {
    const auto now = std::chrono::steady_clock::now();
    const std::string warning = LevelWarning(level);
    if (warning != FLastWarning && !warning.empty()) {
      End();
      std::cerr << "bandlauf-cli: Warnung: " << warning << '\n';
      force = true;
    }
    FLastWarning = warning;
    if (!force && now - FLastShown < (FTty ? 250ms : 5000ms)) return;
    const std::string line = Line(tally, level, lost);
    if (FTty) {
      // Spaces wipe out the rest of a longer line before.
      std::cerr << '\r' << line << std::string(FWidth > line.size() ? FWidth - line.size() : 0, ' ') << std::flush;
      FWidth = line.size();
      FShown = true;
    } else {
      std::cerr << line << '\n' << std::flush;
    }
    FLastShown = now;
  }

  // Ends a progress line on the terminal, if one has been shown.
  void End() {
    if (FTty && FShown) std::cerr << '\n';
    FShown = false;
    FWidth = 0;
  }

private:
  std::string Line(const TRecordTally& tally, const TLevelReading& level, std::int64_t lost) const {
    std::string line = MinSec(static_cast<std::int64_t>(static_cast<double>(tally.Samples) / FRate)) + "  " +
                       Decibels(level.PeakDbfs) + " dBFS (RMS " + Decibels(level.RmsDbfs) + ")  " +
                       std::to_string(tally.Files) + (tally.Files == 1 ? " Datei  " : " Dateien  ") +
                       std::to_string(tally.Blocks) + (tally.Blocks == 1 ? " Block  " : " Blöcke  ") +
                       std::to_string(tally.BadBlocks) + " fehlerhaft";
    if (level.Clipping) line += "  ÜBERSTEUERT";
    else if (level.TooQuiet) line += "  ZU LEISE";
    if (lost > 0) line += "  " + std::to_string(lost) + " Samples verloren";
    return line;
  }

  static std::string Decibels(double dbfs) { return std::to_string(static_cast<int>(std::lround(dbfs))); }

  double FRate;
  bool FTty;
  bool FShown = false;
  std::size_t FWidth = 0;
  std::string FLastWarning;
  std::chrono::steady_clock::time_point FLastShown{};
};

}  // namespace

TLiveReading::TLiveReading(double sampleRate) : FReader(sampleRate) {}

void TLiveReading::TakeChunk(const float* samples, std::size_t count) {
  FReader.Push(samples, count);
  FTally.Samples += static_cast<std::int64_t>(count);
  Collect();
}

void TLiveReading::Finish() {
  FReader.Finish();
  Collect();
}

void TLiveReading::Collect() {
  for (TReadBlock& block : FReader.TakeBlocks()) {
    // A rough count for the progress line; the report tells files apart properly.
    if (FBlocks.empty() || FBlocks.back().Number() == LastBlockNumber) ++FTally.Files;
    ++FTally.Blocks;
    if (!block.Good()) ++FTally.BadBlocks;
    FBlocks.push_back(std::move(block));
  }
}

int RunRecord(const TRecordOptions& options, const std::atomic<bool>& stop) {
  // The folder and the file first: a place that can't be written fails before anything
  // is recorded.
  MakeFolder(options.Folder);
  std::optional<TRecordingWav> wav;
  if (!options.Wav.empty()) wav.emplace(options.Wav, CaptureRate);
  bool wavFailed = false;
  TCapture capture(options.Source, CaptureRate);
  std::cerr << "bandlauf-cli: Aufnahme von " << PrintableText(capture.Source()) << " (" << capture.Rate()
            << " Hz); Strg+C beendet sie\n";

  TLiveReading reading(capture.Rate());
  TInputLevel level(capture.Rate());
  TLevelReading levelNow;
  TRecordProgress progress(capture.Rate());
  struct TEndLine {
    TRecordProgress& progress;
    ~TEndLine() { progress.End(); }
  } endLine{progress};

  std::vector<float> chunk;
  // Takes what has arrived within timeout through the level, the file and the reader.
  auto take = [&](std::chrono::milliseconds timeout) {
    if (!capture.Take(chunk, timeout)) return false;
    levelNow = level.Add(chunk.data(), chunk.size());
    if (wav && !wav->Full()) {
      try {
        wav->Write(chunk.data(), chunk.size());
        if (wav->Full()) {
          progress.End();
          std::cerr << "bandlauf-cli: Warnung: " << PrintableText(options.Wav)
                    << " ist voll (4 GiB); der Rest der Aufnahme wird nur noch gelesen\n";
        }
      } catch (const Exception& e) {
        // A full disk ends the raw recording only; what the reading found is kept.
        wav.reset();
        wavFailed = true;
        progress.End();
        std::cerr << "bandlauf-cli: Warnung: " << PrintableText(e.what())
                  << "; die Aufnahme wird ohne WAV-Datei weiter gelesen\n";
      }
    }
    reading.TakeChunk(chunk.data(), chunk.size());
    return true;
  };

  std::string failure;
  while (!stop.load() && failure.empty()) {
    take(TakeWait);
    progress.Show(reading.Tally(), levelNow, capture.Lost());
    failure = capture.Failure();
  }
  capture.Stop();
  while (take(0ms)) {
  }
  reading.Finish();
  progress.Show(reading.Tally(), levelNow, capture.Lost(), true);
  progress.End();
  if (wav) {
    try {
      wav->Commit();
    } catch (const Exception& e) {
      wav.reset();
      wavFailed = true;
      std::cerr << "bandlauf-cli: " << PrintableText(e.what()) << '\n';
    }
  }
  if (!failure.empty()) std::cerr << "bandlauf-cli: " << PrintableText(failure) << '\n';

  // The report names the recording by its file, or by the source when none was kept.
  const std::vector<TReadRecording> recordings{
      {wav ? options.Wav : capture.Source(), reading.Blocks(), reading.CutAtEnd()}};
  const int code = WriteReadResult(recordings, options.Folder, options.Json);
  return failure.empty() && !wavFailed ? code : ExitBrokenOff;
}

}  // namespace bandlauf
