// SPDX-License-Identifier: MIT
// bandlauf-cli read: recordings of one tape back into tape files; what it found is
// reported as every command that reads does (cli/read_result.h).
#pragma once

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

#include "report/read_report.h"
#include "merge/tape_files.h"

namespace bandlauf {

// Merges the recordings and writes every file found into folder (which must exist). A
// file that can't be written is reported on err, kept in report.Files without a path
// and with its message, and counted in report.Failures.
void WriteFoundFiles(TReadReport& report, const std::string& folder, std::ostream& err);

// How `read` reads.
struct TReadOptions {
  // Threads: with more than one, each recording is decoded into memory and read in
  // pieces at once, and the next one decoded meanwhile; 1 reads each as it is decoded.
  int Jobs = 1;
  // A progress line on stderr while a recording is read (with more than one thread).
  bool Progress = false;
  // Set by another thread (or a signal handler): the reading ends early, and what was
  // read before is kept (report.Stopped).
  const std::atomic<bool>* Stop = nullptr;
};

// Reads every recording: one that can't be read is reported on err and the others are
// still read; one that can't be read to its end gives a warning on err; both count in
// Failures. Nothing is written. The result is the same for every number of threads.
TReadReport ReadRecordings(const std::vector<std::string>& paths, std::ostream& err,
                           const TReadOptions& options = {});

}  // namespace bandlauf
