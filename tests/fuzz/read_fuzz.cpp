// SPDX-License-Identifier: MIT
// Fuzz target for reading recordings: any bytes as an audio file through libsndfile's
// virtual I/O, each channel through its block reader, the blocks split into files,
// merged (the recording also merged with itself), named, laid out and summed up; all in
// memory. The results must keep their promises.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "decode/audio_file.h"
#include "report/read_report.h"
#include "merge/tape_files.h"
#include "merge/write_files.h"
#include "tests/fuzz/found_file_checks.h"

using namespace bandlauf;

namespace {

void CheckFiles(const std::vector<TFoundFile>& files, const std::vector<TRecording>& recordings) {
  std::vector<TWrittenFile> written;
  for (const TFoundFile& f : files) {
    CheckFoundFile(f, recordings.size());
    CheckNumbersFollowOn(f);
    const std::string name = TapeFileBaseName(f);
    written.push_back({f, "/ordner/" + name + ".tap"});
  }
  Check(!ReadSummary(written, recordings).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<TRecording> recordings;
  try {
    recordings = ReadRecordingMemory(data, size, "aufnahme.wav");
  } catch (const Exception& e) {
    Check(std::string(e.what()).find("aufnahme.wav") != std::string::npos);
    return 0;
  }
  // A recording that could not be read to its end says so once, on its first channel,
  // with a place and a reason.
  for (std::size_t i = 0; i < recordings.size(); ++i) {
    const std::optional<TRecordingFault>& fault = recordings[i].Fault;
    Check(!fault || (i == 0 && std::isfinite(fault->At) && fault->At >= 0 && !fault->Reason.empty()));
  }
  Check(RecordingWarnings(recordings).size() <= 1);
  for (const TRecording& r : recordings) {
    Check(r.Path == "aufnahme.wav");
    double last = -1;
    for (const TReadBlock& b : r.Blocks) {
      Check(b.Start >= last);  // in the order heard
      last = b.Start;
    }
  }
  const std::vector<TFoundFile> once = MergeFiles(recordings);
  CheckFiles(once, recordings);
  // The same recording twice: a file with a good header block meets its copy; nothing
  // good goes missing. (Copies with nothing good to match by stay apart.)
  std::vector<TRecording> twice = recordings;
  twice.insert(twice.end(), recordings.begin(), recordings.end());
  const std::vector<TFoundFile> both = MergeFiles(twice);
  CheckFiles(both, twice);
  const auto headers = [](const std::vector<TFoundFile>& files) {
    return std::count_if(files.begin(), files.end(), [](const TFoundFile& f) { return f.HeaderGood; });
  };
  const auto good = [](const std::vector<TFoundFile>& files) {
    int n = 0;
    for (const TFoundFile& f : files) n += f.GoodBlocks();
    return n;
  };
  Check(headers(both) == headers(once));
  Check(good(both) >= good(once));
  Check(both.size() >= once.size() && both.size() <= 2 * once.size());
  return 0;
}
