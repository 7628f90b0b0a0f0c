// SPDX-License-Identifier: MIT
// bandlauf-cli read.
#include "cli/read.h"
#include "cli/console.h"
#include "cli/read_result.h"

#include <filesystem>
#include <iostream>

#include "common/errors.h"
#include "common/latin1.h"
#include "decode/audio_file.h"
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

TReadReport ReadRecordings(const std::vector<std::string>& paths, std::ostream& err) {
  TReadReport run;
  for (const std::string& path : paths) {
    try {
      // No other thread runs here that could write to stderr while it is held.
      std::vector<TRecording> channels = ReadRecordingFile(path, TDecoderMessages::dmCaptured);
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

int WriteReadResult(TReadReport report, const std::string& folder, bool json, const TTextOut& out) {
  WriteFoundFiles(report, folder, std::cerr);
  std::cerr << ReadSummary(report.Files, report.Recordings) << std::flush;
  if (json) out(JsonText(ReadJson(report)));
  return ReadExitCode(report);
}

}  // namespace bandlauf
