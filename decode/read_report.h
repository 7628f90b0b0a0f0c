// SPDX-License-Identifier: MIT
// The German summary of a reading: per file where it went, what it is and every block
// that is not good, with its place in the recording.
#pragma once

#include <string>
#include <vector>

#include "decode/tape_files.h"

namespace bandlauf {

// A found file and the path it was written to; a file that could not be written has
// no path and the German message of the failure.
struct TWrittenFile {
  TFoundFile File;
  std::string Path;
  std::string Error = {};
};

// Where a block came from, for the summary: "a.wav" or "a.wav, rechter Kanal".
std::string RecordingLabel(const TReadBlock& block, const std::vector<TRecording>& recordings, int recording);

// The summary for stderr: one paragraph per file (a file not written begins with
// "nicht geschrieben: " and its message), then a closing line: "Keine Datei gefunden.",
// or "N Dateien gefunden, K in Ordnung." with ", M nicht geschrieben" before the full
// stop when files could not be written (K counts the files written and ok). Texts from
// a header or a file name are shown with PrintableText.
std::string ReadSummary(const std::vector<TWrittenFile>& files, const std::vector<TRecording>& recordings);

// One warning for each recording with a Fault, in their order: "Aufnahme a.flac ist ab
// 0:09.0 nicht lesbar: " and the reason.
std::vector<std::string> RecordingWarnings(const std::vector<TRecording>& recordings);

}  // namespace bandlauf
