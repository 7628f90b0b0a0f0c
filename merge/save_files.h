// SPDX-License-Identifier: MIT
// Found files saved into a folder as tape files, never over a file that is there.
#pragma once

#include <string>

#include "merge/write_files.h"

namespace bandlauf {

// Writes the tape file of file into folder as "BASE.tap", or "BASE-2.tap", "BASE-3.tap"
// ... when that name is taken; never replaces a file. Returns the path written. Raises
// EFCreateError and EWriteError.
std::string WriteTapeFile(const TFoundFile& file, const std::string& folder);

}  // namespace bandlauf
