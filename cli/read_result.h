// SPDX-License-Identifier: MIT
// What `read` does with the blocks it found, for every command that reads: the files
// written into the folder, the German summary on stderr, the JSON object on stdout.
#pragma once

#include <string>
#include <vector>

#include "decode/tape_files.h"

namespace bandlauf {

// One recording as read: its name as the report gives it (the path as given, for a
// live recording the file it was kept in or the source) and the blocks found in it,
// in the order of the recording.
using TReadRecording = TRecording;

// Writes every file found in the recordings into folder (created if missing) and
// reports them, with json as one object on stdout. Returns `read`'s exit code: 0 when
// every file found is ok, 1 otherwise (the files are still written) or when nothing
// was found.
int WriteReadResult(const std::vector<TReadRecording>& recordings, const std::string& folder, bool json);

}  // namespace bandlauf
