// SPDX-License-Identifier: MIT
// bandlauf-cli read: recordings of one tape back into tape files, with a German summary
// and, on request, a JSON report.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "decode/read_report.h"
#include "decode/tape_files.h"

namespace bandlauf {

// What a read did.
struct TReadRun {
  std::vector<TRecording> Recordings;  // every channel of every recording read
  std::vector<TWrittenFile> Files;
  int Failures = 0;  // recordings that could not be read, files that could not be written
};

// Merges the recordings and writes every file found into folder (which must exist). A
// file that can't be written is reported on err, kept in run.Files without a path and
// with its message, and counted in run.Failures.
void WriteFoundFiles(TReadRun& run, const std::string& folder, std::ostream& err);

// Reads every recording (one that can't be read is reported on err and the others are
// still read; one that can't be read to its end gives a warning on err, and both count
// in run.Failures), then writes what was found as WriteFoundFiles does.
TReadRun ReadRecordings(const std::vector<std::string>& paths, const std::string& folder, std::ostream& err);

// The report of --json: {"files": [{"path", "name", "ext", "kind", "timing", "complete",
// "ok", "missing", "blocks": [{"number", "recording", "start", "ok", "disputed",
// "sumRead", "sumComputed"}]}], "warnings": [...]}. Missing blocks are listed in
// "missing" only; "warnings" (recordings that could not be read to their end, German
// texts) is there only when there are any. A file that could not be written has
// "path": null and "error" (the German message) after it. Every text is valid UTF-8: a
// byte of a path that is not is given as U+FFFD, and the exact bytes follow as
// "pathBytes" / "recordingBytes" (an array of numbers).
nlohmann::ordered_json ReadJson(const TReadRun& run);

// The report as one line of text, always valid UTF-8.
std::string JsonText(const nlohmann::ordered_json& report);

// 0 when files were found, all of them ok and written, and nothing failed; 1 otherwise.
int ReadExitCode(const TReadRun& run);

}  // namespace bandlauf
