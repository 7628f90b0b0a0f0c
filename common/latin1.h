// SPDX-License-Identifier: MIT
// Host text (UTF-8) and header bytes (ISO-8859-1, one byte per character).
#pragma once

#include <string>

namespace bandlauf {

// UTF-8 to Latin-1 bytes; a character outside Latin-1 (or a broken sequence)
// becomes '?'.
std::string Utf8ToLatin1(const std::string& utf8);

// Latin-1 bytes to UTF-8.
std::string Latin1ToUtf8(const std::string& latin1);

// Turns a-z into A-Z and leaves every other byte as it is.
std::string UpperAscii(std::string s);

}  // namespace bandlauf
