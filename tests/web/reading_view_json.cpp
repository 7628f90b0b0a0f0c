// SPDX-License-Identifier: MIT
// For the page's tests: the core's view of reading recording files, as the page's reader
// makes it (the report's JSON with "view" and "foundLine", the files named as the page
// names them), read natively from the files, to set beside what the page shows.
//   reading_view_json RECORDING...
#include <cstdio>
#include <map>
#include <string>

#include "decode/audio_file.h"
#include "merge/write_files.h"
#include "report/read_report.h"
#include "report/reading_view.h"

using namespace bandlauf;

int main(int argc, char** argv) {
  try {
    TReadReport report;
    for (int i = 1; i < argc; ++i) {
      const std::string path = argv[i];
      // Each recording under its own name, as the page knows it.
      const std::string name = path.substr(path.find_last_of('/') + 1);
      for (TRecording& r : ReadRecordingFile(path, TDecoderMessages::dmCaptured)) {
        r.Path = name;
        report.Recordings.push_back(std::move(r));
      }
    }
    std::map<std::string, int> taken;
    for (const TFoundFile& f : MergeFiles(report.Recordings)) {
      const std::string base = TapeFileBaseName(f);
      report.Files.push_back({f, NumberedTapeFileName(base, ++taken[base])});
    }
    nlohmann::ordered_json j = ReadJson(report);
    j["view"] = ReadingViewJson(report.Recordings, report.Files);
    j["foundLine"] = FoundLine(report.Files);
    std::puts(JsonText(j).c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
