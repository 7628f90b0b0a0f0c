// SPDX-License-Identifier: MIT
// `record`: captures from the sound server and reads the tape signal while recording;
// stopping (Ctrl-C, SIGTERM) is its normal end, after which it writes what was found
// as `read` does.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decode/input_level.h"
#include "decode/live_reading.h"

namespace bandlauf {

struct TRecordOptions {
  std::string Folder;  // -o
  std::string Source;  // --source; empty: the server's default source
  std::string Wav;     // --wav; empty: the recording is not kept
  bool Json = false;
};

// Records until stop is set (or the recording breaks off), then writes what was found.
// A --wav file that fails while recording (a full disk) is given up with a warning; the
// capture and the reading go on. Returns `read`'s exit code; 1 when the recording broke
// off or the WAV file failed. Raises Exception when it cannot start (no server, unknown
// source, an output folder or a --wav file that can't be created).
int RunRecord(const TRecordOptions& options, const std::atomic<bool>& stop);

}  // namespace bandlauf
