// SPDX-License-Identifier: MIT
// Text made safe for JSON (valid UTF-8) and for the terminal (no control characters).
#include <gtest/gtest.h>

#include <string>

#include "common/latin1.h"

using namespace bandlauf;

namespace {

struct TTextCase {
  const char* what;
  std::string in;
  std::string json;       // ValidUtf8
  std::string printable;  // PrintableText
};

const std::string Fffd = "\xEF\xBF\xBD";

TEST(Text, ValidUtf8AndPrintableText) {
  const TTextCase cases[] = {
      {"plain ASCII and umlauts stay", "Bänder/a.wav", "Bänder/a.wav", "Bänder/a.wav"},
      {"a Latin-1 byte", "aufnahme-\xE9.wav", "aufnahme-" + Fffd + ".wav", "aufnahme-" + Fffd + ".wav"},
      {"each byte of a cut sequence", "x\xE2\x82y", "x" + Fffd + Fffd + "y", "x" + Fffd + Fffd + "y"},
      {"an overlong form", "\xC0\xAE", Fffd + Fffd, Fffd + Fffd},
      {"a surrogate", "\xED\xA0\x80", Fffd + Fffd + Fffd, Fffd + Fffd + Fffd},
      {"escape sequence and bell", "A\x1B[2J\x07", "A\x1B[2J\x07", "A\\x1B[2J\\x07"},
      {"line ends, tab, NUL and DEL", std::string("a\r\n\tb\0c\x7F", 8), std::string("a\r\n\tb\0c\x7F", 8),
       "a\\x0D\\x0A\\x09b\\x00c\\x7F"},
      {"C1 as UTF-8", "\xC2\x9B" "1m\xC2\x85", "\xC2\x9B" "1m\xC2\x85", "\\x9B1m\\x85"},
      {"a raw C1 byte is no UTF-8", "\x9B" "1m", Fffd + "1m", Fffd + "1m"},
      {"no-break space and beyond stay", "\xC2\xA0\xE2\x82\xAC\xF0\x9F\x8E\xB5", "\xC2\xA0\xE2\x82\xAC\xF0\x9F\x8E\xB5",
       "\xC2\xA0\xE2\x82\xAC\xF0\x9F\x8E\xB5"},
  };
  for (const TTextCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ValidUtf8(c.in), c.json);
    EXPECT_EQ(PrintableText(c.in), c.printable);
  }
}

}  // namespace
