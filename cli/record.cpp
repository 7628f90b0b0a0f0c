// SPDX-License-Identifier: MIT
// `record`: the capture, the raw recording and the block reader side by side, with a
// progress line on stderr.
#include "cli/record.h"

#include <chrono>
#include <cmath>
#include <iostream>
#include <optional>

#include "audio/recording_session.h"
#include "cli/console.h"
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
  explicit TRecordProgress(double rate) : FRate(rate), FLine(StderrIsTerminal()) {}

  void Show(const TRecordTally& tally, const TLevelReading& level, std::int64_t lost, bool force = false) {
    const std::string warning = LevelWarning(level);
    if (warning != FLastWarning && !warning.empty()) {
      End();
      PrintWarning(std::cerr, warning);
      force = true;
    }
    FLastWarning = warning;
    if (!force && !FLine.Due(FLine.Tty() ? TProgressLine::TerminalEvery : LogEvery)) return;
    FLine.Show(Line(tally, level, lost));
  }

  // Ends a progress line on the terminal, if one has been shown.
  void End() { FLine.End(); }

private:
  // How often a line goes into a log.
  static constexpr std::chrono::milliseconds LogEvery{5000};

  std::string Line(const TRecordTally& tally, const TLevelReading& level, std::int64_t lost) const {
    std::string line = MinSec(static_cast<std::int64_t>(static_cast<double>(tally.Samples) / FRate)) + "  " +
                       LevelText(level) + "  " +
                       std::to_string(tally.Files) + (tally.Files == 1 ? " Datei  " : " Dateien  ") +
                       std::to_string(tally.Blocks) + (tally.Blocks == 1 ? " Block  " : " Blöcke  ") +
                       std::to_string(tally.BadBlocks) + " fehlerhaft";
    if (level.Clipping) line += "  ÜBERSTEUERT";
    else if (level.TooQuiet) line += "  ZU LEISE";
    if (lost > 0) line += "  " + std::to_string(lost) + " Samples verloren";
    return line;
  }

  double FRate;
  TProgressLine FLine;
  std::string FLastWarning;
};

}  // namespace

int RunRecord(const TRecordOptions& options, const std::atomic<bool>& stop) {
  // The folder and the file first: a place that can't be written fails before anything
  // is recorded.
  MakeFolder(options.Folder);
  TRecordingSession session(options.Source, options.Wav, TRecordingSession::wrRequired);
  PrintMessage(std::cerr, "Aufnahme von " + PrintableText(session.Source()) + " (" +
                              std::to_string(static_cast<long long>(session.Rate())) + " Hz); Strg+C beendet sie");
  TRecordProgress progress(session.Rate());
  struct TEndLine {
    TRecordProgress& progress;
    ~TEndLine() { progress.End(); }
  } endLine{progress};
  // A full or failing WAV file ends the raw recording only; what the reading found is
  // kept. Its warning goes on a line of its own.
  const auto warn = [&] {
    for (const std::string& w : session.TakeWarnings()) {
      progress.End();
      PrintWarning(std::cerr, PrintableText(w));
    }
  };

  std::string failure;
  while (!stop.load() && failure.empty()) {
    session.Take(TakeWait);
    warn();
    progress.Show(session.Reading().Tally(), session.Level(), session.Lost());
    failure = session.Failure();
  }
  session.Finish();
  warn();
  progress.Show(session.Reading().Tally(), session.Level(), session.Lost(), true);
  progress.End();
  if (!failure.empty()) PrintMessage(std::cerr, PrintableText(failure));

  // The report names the recording by its file, or by the source when none was kept.
  TReadReport report;
  report.Recordings.push_back(session.Recording());
  MakeFolder(options.Folder);
  const int code = WriteReadResult(std::move(report), options.Folder, options.Json,
                                   [](const std::string& text) { std::cout << text << std::flush; });
  return failure.empty() && !session.WavFailed() ? code : ExitBrokenOff;
}

}  // namespace bandlauf
