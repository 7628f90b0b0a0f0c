// SPDX-License-Identifier: MIT
// bandlauf-cli read.
#include "cli/read.h"
#include "cli/read_result.h"

#include <cmath>
#include <filesystem>
#include <iostream>

#include "common/errors.h"
#include "common/file_io.h"
#include "common/latin1.h"
#include "decode/audio_file.h"
#include "decode/save_files.h"
#include "decode/write_files.h"

namespace bandlauf {

void WriteFoundFiles(TReadRun& run, const std::string& folder, std::ostream& err) {
  for (TFoundFile& file : MergeFiles(run.Recordings)) {
    try {
      std::string path = WriteTapeFile(file, folder);
      run.Files.push_back({std::move(file), std::move(path), {}});
    } catch (const Exception& e) {
      err << "bandlauf-cli: " << PrintableText(e.what()) << '\n';
      run.Files.push_back({std::move(file), {}, e.what()});
      ++run.Failures;
    }
  }
}

TReadRun ReadRecordings(const std::vector<std::string>& paths, const std::string& folder, std::ostream& err) {
  TReadRun run;
  for (const std::string& path : paths) {
    try {
      // No other thread runs here that could write to stderr while it is held.
      std::vector<TRecording> channels = ReadRecordingFile(path, TDecoderMessages::dmCaptured);
      for (const std::string& warning : RecordingWarnings(channels)) {
        err << "bandlauf-cli: Warnung: " << warning << '\n';
        ++run.Failures;
      }
      std::move(channels.begin(), channels.end(), std::back_inserter(run.Recordings));
    } catch (const Exception& e) {
      err << "bandlauf-cli: " << PrintableText(e.what()) << '\n';
      ++run.Failures;
    }
  }
  WriteFoundFiles(run, folder, err);
  return run;
}

namespace {

// A path as JSON: key holds it as text (a byte that is no UTF-8 as U+FFFD), and where
// that is not the exact name, key + "Bytes" holds every byte as a number.
void PutPath(nlohmann::ordered_json& j, const std::string& key, const std::string& path) {
  const std::string text = ValidUtf8(path);
  j[key] = text;
  if (text != path) j[key + "Bytes"] = std::vector<std::uint8_t>(path.begin(), path.end());
}

}  // namespace

nlohmann::ordered_json ReadJson(const TReadRun& run) {
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const TWrittenFile& w : run.Files) {
    const TFoundFile& f = w.File;
    nlohmann::ordered_json j;
    if (w.Path.empty()) {
      j["path"] = nullptr;
      j["error"] = ValidUtf8(w.Error);
    } else {
      PutPath(j, "path", std::filesystem::absolute(w.Path).lexically_normal().string());
    }
    j["name"] = f.HeaderGood ? Latin1ToUtf8(f.Header.Name) : "";
    j["ext"] = f.HeaderGood ? Latin1ToUtf8(f.Header.Ext) : "";
    j["kind"] = f.Header.Kind;
    j["timing"] = ReadTimingName(f.Timing);
    j["complete"] = f.Complete;
    j["ok"] = f.Ok();
    j["missing"] = f.MissingNumbers();
    nlohmann::ordered_json blocks = nlohmann::ordered_json::array();
    for (const TFileBlock& b : f.Blocks) {
      if (b.State == TBlockState::bsMissing) continue;
      nlohmann::ordered_json jb;
      jb["number"] = b.Number();
      PutPath(jb, "recording", run.Recordings.at(static_cast<std::size_t>(b.Recording)).Path);
      jb["start"] = std::round(b.Read.Start * 1e6) / 1e6;  // whole microseconds: no float dust in the report
      jb["ok"] = b.State == TBlockState::bsGood;
      jb["disputed"] = b.State == TBlockState::bsDisputed;
      jb["sumRead"] = b.Read.SumRead;
      jb["sumComputed"] = b.Read.SumComputed;
      blocks.push_back(std::move(jb));
    }
    j["blocks"] = std::move(blocks);
    files.push_back(std::move(j));
  }
  nlohmann::ordered_json report;
  report["files"] = std::move(files);
  // Recordings that could not be read to their end, as on stderr.
  const std::vector<std::string> warnings = RecordingWarnings(run.Recordings);
  if (!warnings.empty()) report["warnings"] = warnings;
  return report;
}

std::string JsonText(const nlohmann::ordered_json& report) {
  // Every text is valid UTF-8 already; replace only guards against one that slipped through.
  return report.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
}

int ReadExitCode(const TReadRun& run) {
  if (run.Files.empty() || run.Failures > 0) return 1;
  for (const TWrittenFile& w : run.Files)
    if (!w.File.Ok() || w.Path.empty()) return 1;
  return 0;
}

int WriteReadResult(const std::vector<TReadRecording>& recordings, const std::string& folder, bool json) {
  TReadRun run;
  run.Recordings = recordings;
  MakeFolder(folder);
  WriteFoundFiles(run, folder, std::cerr);
  std::cerr << ReadSummary(run.Files, run.Recordings) << std::flush;
  if (json) std::cout << JsonText(ReadJson(run)) << std::flush;
  return ReadExitCode(run);
}

}  // namespace bandlauf
