// SPDX-License-Identifier: MIT
// bandlauf-cli read.
#include "cli/read.h"
#include "cli/console.h"
#include "cli/read_result.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <optional>

#include "common/errors.h"
#include "common/format.h"
#include "common/latin1.h"
#include "decode/audio_file.h"
#include "decode/task_pool.h"
#include "merge/save_files.h"
#include "merge/write_files.h"

namespace bandlauf {

void WriteFoundFiles(TReadReport& run, const std::string& folder, std::ostream& err) {
  for (TFoundFile& file : MergeFiles(run.Recordings)) {
    try {
      std::string path = WriteTapeFile(file, folder);
      std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
      run.Files.push_back({std::move(file), std::move(path), {}, std::move(absolute)});
    } catch (const Exception& e) {
      PrintMessage(err, PrintableText(e.what()));
      run.Files.push_back({std::move(file), {}, e.what()});
      ++run.Failures;
    }
  }
}

TReadReport ReadRecordingsAtOnce(const std::vector<std::string>& paths, std::ostream& err,
                                 const TReadOptions& options);

namespace {

// What a recording's reading gave: its channels, or the message why it could not be read.
struct TRecordingRead {
  std::string Path;
  std::vector<TRecording> Channels;
  std::optional<std::string> Error;
  std::future<void> Done;
  TPieceControl Control;
  std::int64_t Work = 0;  // samples of all channels
  double Rate = 0;
  std::size_t Decoded = 0;  // samples held in memory while it waits
};

// Decoded samples held at most while the recordings before are still read (about 1 GB):
// more only where one recording alone holds more.
constexpr std::size_t HeldSamples = std::size_t{1} << 28;

// "Lese band.wav: 3:10 von 10:00 gelesen, noch etwa 0:12"
std::string ReadProgressText(const TRecordingRead& r, std::chrono::steady_clock::duration elapsed) {
  const std::size_t channels = std::max<std::size_t>(1, r.Channels.size());
  const double read = static_cast<double>(r.Control.Read.load()) / static_cast<double>(channels) / r.Rate;
  const double total = static_cast<double>(r.Work) / static_cast<double>(channels) / r.Rate;
  std::string line = FormatMessage("Lese %s: %s von %s gelesen",
                                   {PrintableText(std::filesystem::path(r.Path).filename().string()),
                                    MinSec(static_cast<std::int64_t>(read)), MinSec(static_cast<std::int64_t>(total))});
  const double seconds = std::chrono::duration<double>(elapsed).count();
  if (read > 0 && seconds > 0.5)
    line += FormatMessage(", noch etwa %s", {MinSec(std::llround(seconds * (total - read) / read))});
  return line;
}

}  // namespace

TReadReport ReadRecordings(const std::vector<std::string>& paths, std::ostream& err, const TReadOptions& options) {
  if (options.Jobs > 1) return ReadRecordingsAtOnce(paths, err, options);
  TReadReport run;
  for (const std::string& path : paths) {
    if (options.Stop && options.Stop->load()) {
      run.Stopped = true;
      break;
    }
    try {
      // No other thread runs here that could write to stderr while it is held.
      std::vector<TRecording> channels = ReadRecordingFile(path, TDecoderMessages::dmCaptured, options.Stop);
      if (options.Stop && options.Stop->load()) run.Stopped = true;
      for (const std::string& warning : RecordingWarnings(channels)) {
        PrintWarning(err, warning);
        ++run.Failures;
      }
      std::move(channels.begin(), channels.end(), std::back_inserter(run.Recordings));
    } catch (const Exception& e) {
      PrintMessage(err, PrintableText(e.what()));
      ++run.Failures;
    }
  }
  return run;
}

// The files are decoded one after the other on this thread, the only one that holds
// stderr (TStderrCapture) meanwhile: the reading threads write nothing there, and the
// progress line is written between the decodings, never during one.
TReadReport ReadRecordingsAtOnce(const std::vector<std::string>& paths, std::ostream& err,
                                 const TReadOptions& options) {
  TReadReport run;
  TTaskPool pool(static_cast<std::size_t>(options.Jobs));
  const TRunTasks tasks = [&pool](std::vector<TTask>& t) { pool.RunAll(t); };
  std::deque<std::unique_ptr<TRecordingRead>> reading;
  std::size_t held = 0;
  TProgressLine line(true);
  const auto started = std::chrono::steady_clock::now();
  const auto stopRequested = [&] { return options.Stop && options.Stop->load(); };
  // Waits for the first recording in reading and takes what it gave, in the order given.
  const auto takeFirst = [&] {
    TRecordingRead& r = *reading.front();
    if (r.Done.valid()) {
      while (r.Done.wait_for(TProgressLine::TerminalEvery) != std::future_status::ready) {
        if (stopRequested()) r.Control.Stop = true;
        if (options.Progress) line.Show(ReadProgressText(r, std::chrono::steady_clock::now() - started));
      }
      try {
        r.Done.get();
      } catch (const Exception& e) {
        r.Error = e.what();
      }
    }
    if (options.Progress) line.End();
    if (r.Control.Stop) run.Stopped = true;
    if (r.Error) {
      PrintMessage(err, PrintableText(*r.Error));
      ++run.Failures;
    } else {
      for (const std::string& warning : RecordingWarnings(r.Channels)) {
        PrintWarning(err, warning);
        ++run.Failures;
      }
      std::move(r.Channels.begin(), r.Channels.end(), std::back_inserter(run.Recordings));
    }
    held -= r.Decoded;
    reading.pop_front();
  };
  for (const std::string& path : paths) {
    if (stopRequested()) break;
    auto r = std::make_unique<TRecordingRead>();
    r->Path = path;
    try {
      auto decoded = std::make_shared<TDecodedRecording>(DecodeRecordingFile(path, TDecoderMessages::dmCaptured, options.Stop));
      std::vector<const float*> channels;
      for (const std::vector<float>& c : decoded->Channels) channels.push_back(c.data());
      const auto count = static_cast<std::int64_t>(decoded->Channels.empty() ? 0 : decoded->Channels.front().size());
      r->Work = count * static_cast<std::int64_t>(channels.size());
      r->Decoded = static_cast<std::size_t>(r->Work);
      r->Rate = decoded->Rate;
      r->Channels.resize(channels.size());
      held += r->Decoded;
      TRecordingRead* to = r.get();
      r->Done = pool.Start([to, decoded, channels, count, &tasks, jobs = options.Jobs] {
        to->Channels = TRecordingReader::ReadInPieces(decoded->Rate, channels, count, to->Path, decoded->Fault,
                                                      static_cast<std::size_t>(jobs), tasks, &to->Control);
        decoded->Channels.clear();
      });
    } catch (const Exception& e) {
      r->Error = e.what();
    }
    reading.push_back(std::move(r));
    // The recordings before are read meanwhile; the next one is decoded while memory allows.
    while (!reading.empty() && (reading.size() >= static_cast<std::size_t>(options.Jobs) || held > HeldSamples))
      takeFirst();
  }
  while (!reading.empty()) takeFirst();
  return run;
}

int WriteReadResult(TReadReport report, const std::string& folder, bool json, const TTextOut& out) {
  WriteFoundFiles(report, folder, std::cerr);
  std::cerr << ReadSummary(report.Files, report.Recordings) << std::flush;
  if (json) out(JsonText(ReadJson(report)));
  return ReadExitCode(report);
}

}  // namespace bandlauf
