// SPDX-License-Identifier: MIT
// Whether a saved file opens again as the program it was saved as: the loader runs on
// the bytes a save would write, and a reason is given when the program would be lost.
#pragma once

#include <string>

#include "tape/tape_image.h"

namespace bandlauf {

// Why the file that a save writes would not open again with the tape's kind, name and
// type (and, for MC, its addresses); empty when it would. layout is how the file is
// written (the signal of a WAV file reads back as a tape file); fileNamePart is the
// name it is saved under, without folders (UTF-8): the loader looks at its extension.
std::string ReopenProblem(const TTape& tape, TTapeLayout layout, const std::string& fileNamePart);

// The warning about a problem ReopenProblem found (German, UTF-8, ending in a full
// stop). The window asks it with "Trotzdem speichern?", the CLI prints it.
std::string ReopenWarning(const TTape& tape, const std::string& problem);

}  // namespace bandlauf
