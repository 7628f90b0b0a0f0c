// SPDX-License-Identifier: MIT
// bandlauf-cli read: recordings of one tape back into tape files; what it found is
// reported as every command that reads does (cli/read_result.h).
#pragma once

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

// Reads every recording: one that can't be read is reported on err and the others are
// still read; one that can't be read to its end gives a warning on err; both count in
// Failures. Nothing is written.
TReadReport ReadRecordings(const std::vector<std::string>& paths, std::ostream& err);

}  // namespace bandlauf
