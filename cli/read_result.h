// SPDX-License-Identifier: MIT
// What `read` does with the blocks it found, for every command that reads: the files
// written into the folder, the German summary on stderr, the JSON object on stdout.
#pragma once

#include <functional>
#include <string>

#include "report/read_report.h"

namespace bandlauf {

// Where the JSON text goes (standard output).
using TTextOut = std::function<void(const std::string& text)>;

// Writes every file found in report's recordings into folder (which must exist) and
// reports them: the summary on stderr, with json the report as one object through out.
// Returns `read`'s exit code: 0 when every file found is ok and nothing failed before
// (report.Failures), 1 otherwise (the files are still written) or when nothing was
// found.
int WriteReadResult(TReadReport report, const std::string& folder, bool json, const TTextOut& out);

}  // namespace bandlauf
