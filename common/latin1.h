// SPDX-License-Identifier: MIT
// Host text (UTF-8) and header bytes (ISO-8859-1, one byte per character), and text
// made safe for JSON and the terminal.
#pragma once

#include <string>

namespace bandlauf {

// UTF-8 to Latin-1 bytes; a character outside Latin-1 (or a broken sequence)
// becomes '?'.
std::string Utf8ToLatin1(const std::string& utf8);

// Latin-1 bytes to UTF-8.
std::string Latin1ToUtf8(const std::string& latin1);

// Text for JSON: every byte that is not part of a well-formed UTF-8 sequence becomes
// U+FFFD; everything else, control characters too, stays as it is.
std::string ValidUtf8(const std::string& bytes);

// Text for a terminal or a log: as ValidUtf8, and every control character (C0, DEL,
// C1) is shown as \xHH with its code in two hex digits ("\x1B" for ESC, "\x9B" for
// U+009B), so that a tape header or a file name can't move the cursor, ring the bell
// or end a line. Used for everything the CLI prints that comes from a tape, a
// recording or a file name.
std::string PrintableText(const std::string& text);

// Turns a-z into A-Z and leaves every other byte as it is.
std::string UpperAscii(std::string s);

}  // namespace bandlauf
