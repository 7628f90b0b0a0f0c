// SPDX-License-Identifier: MIT
// The tape image on the file system: loading a tape from a file and saving one. The
// image itself, from bytes and into bytes, is in tape/tape_image.h.
#pragma once

#include <string>

#include "common/file_io.h"
#include "tape/tape_image.h"

namespace bandlauf {

// Reads the file at fileName into a tape. read replaces the system's read call (tests
// use it to cut a file short). Raises the errors of ReadWholeFile and BuildTapeImage.
TTape LoadTapeImage(const std::string& fileName, const TWarningHandler& warn = {},
                    const TReadFunction& read = {});

// Stores the tape's image in the given layout, replacing fileName atomically.
void SaveTapeImage(const TTape& tape, const std::string& fileName, TTapeLayout layout);

// The warning (ReopenWarning) that the file saved at fileName in layout would not open
// again as the tape's program; empty when it would.
std::string SaveWarning(const TTape& tape, const std::string& fileName, TTapeLayout layout);
// The same for a WAV file: its signal, read back, gives a tape file.
std::string SignalSaveWarning(const TTape& tape);

}  // namespace bandlauf
