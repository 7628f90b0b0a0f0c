// SPDX-License-Identifier: MIT
// Found files into tape files: named from their headers, as bytes. Writing them into a
// folder, never over a file that is there, is in merge/save_files.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "merge/tape_files.h"

namespace bandlauf {

// The name a file unusable in a file name is given.
inline constexpr const char* UnnamedFile = "unbenannt";

// The name a found file is written under, without folder and ".tap" (UTF-8): "NAME.TYP",
// "NAME" when the type is empty, UnnamedFile when the header block is not good or the
// name is empty (with ".TYP" when there is a type). Control characters (C0, DEL, C1),
// '/' and the characters other systems refuse in names (\ : * ? " < > |) become '_',
// and so does a leading '.', which would hide the file.
std::string TapeFileBaseName(const TFoundFile& file);

// The name of the n-th file (from 1) found under the same base name, with ".tap":
// "NAME.TYP.tap", then "NAME.TYP-2.tap", "NAME.TYP-3.tap" ...
std::string NumberedTapeFileName(const std::string& base, int n);

// The tape file of a found file: the magic, then every block as written.
std::vector<std::uint8_t> TapeFileBytes(const TFoundFile& file);

}  // namespace bandlauf
