// SPDX-License-Identifier: MIT
// The largest file the loader takes, for every front end that hands it bytes (a file on
// disk, a file a web page was given).
#pragma once

#include <cstdint>
#include <string>

namespace bandlauf {

// Largest file the loader accepts (a Z9001 holds 64 KiB; lengths are signed 32-bit).
inline constexpr std::int64_t MaxLoadSize = 64LL * 1024 * 1024;

// Raises Exception ("Datei PATH ist zu groß") for a size above MaxLoadSize.
void CheckLoadSize(std::int64_t size, const std::string& path);

}  // namespace bandlauf
