// SPDX-License-Identifier: MIT
// The save rule: what a save writes, from the entry picked in the save dialog and the
// extension the user typed.
#pragma once

#include <string>

#include "tape/tape_image.h"

namespace bandlauf {

// What a save writes: a tape file, the data only, or the signal as a WAV file.
enum class TSaveFormat { sfTapeFile, sfDataOnly, sfWav };

// The entries of the save dialog's type list, numbered from 1 as the dialog counts them.
enum class TSaveEntry { seTapeFile = 1, seDataOnly = 2, seBasic = 3, seWav = 4 };

struct TSaveChoice {
  TSaveFormat Format;
  std::string AddedExtension;  // to put after the name typed, with its dot; empty when one was typed
};

// typedExtension: the extension of the name typed, lower case, with its dot; empty when
// none was typed. Without one, the entry gives it: ".tap", the data-only extension of
// kind, or ".wav" (none for an unknown entry). ".tap" writes a tape file, ".wav" the
// signal, every other extension the data only.
TSaveChoice ChooseSave(int entry, const std::string& typedExtension, TFileKind kind);

}  // namespace bandlauf
