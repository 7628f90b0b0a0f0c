// SPDX-License-Identifier: MIT
// Loading and saving tape files: the file-system side of the tape image.
#include "tape/tape_io.h"

#include <cstdint>
#include <vector>

#include "tape/reopen_check.h"

namespace bandlauf {

namespace {

// Joins reading to building a tape and encoding to atomic writing, and turns a problem found by
// the reopen check into a warning. Building and checking get just the part of the path after its
// last slash as the name: "a/b.tap" gives "b.tap", and a path without a slash stays whole.
std::string FileNamePart(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

TTape LoadTapeImage(const std::string& fileName, const TWarningHandler& warn, const TReadFunction& read) {
  return BuildTapeImage(ReadWholeFile(fileName, read), FileNamePart(fileName), fileName, warn);
}

void SaveTapeImage(const TTape& tape, const std::string& fileName, TTapeLayout layout) {
  const std::vector<std::uint8_t> bytes = EncodeTapeFile(tape.TapeImage, layout);
  // Encoding is finished by now, so an error raised there leaves fileName untouched.
  TAtomicFile file(fileName);
  file.Write(bytes.data(), bytes.size());
  file.Commit();
}

std::string SaveWarning(const TTape& tape, const std::string& fileName, TTapeLayout layout) {
  const std::string problem = ReopenProblem(tape, layout, FileNamePart(fileName));
  return problem.empty() ? std::string() : ReopenWarning(tape, problem);
}

std::string SignalSaveWarning(const TTape& tape) { return SaveWarning(tape, {}, TTapeLayout::tlTapeFile); }

}  // namespace bandlauf
