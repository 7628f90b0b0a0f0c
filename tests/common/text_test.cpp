// SPDX-License-Identifier: MIT
// Host text and header bytes: UTF-8 to Latin-1 and back, and text made safe for JSON
// (valid UTF-8) and for the terminal (no control characters).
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

// Every Latin-1 byte goes to UTF-8 and comes back as it was; the upper half takes two
// bytes each.
TEST(Text, EveryLatin1ByteRoundTripsThroughUtf8) {
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  all += '\0';
  const std::string utf8 = Latin1ToUtf8(all);
  EXPECT_EQ(utf8.size(), 127u + 2 * 128u + 1u);
  EXPECT_EQ(ValidUtf8(utf8), utf8) << "well-formed UTF-8";
  EXPECT_EQ(Utf8ToLatin1(utf8), all);
  EXPECT_EQ(Latin1ToUtf8("\xC4\xFF"), "\xC3\x84\xC3\xBF");  // Ä ÿ
}

// Text that Latin-1 can't hold: a character beyond it or an ill-formed sequence is one
// '?', and the bytes after a broken sequence are read again from the first that did
// not fit.
TEST(Text, Utf8ToLatin1MarksWhatLatin1CannotHold) {
  const struct {
    const char* what;
    std::string in;
    std::string latin1;
  } cases[] = {
      {"ASCII and umlauts", "Bänder", "B\xE4nder"},
      {"the euro sign is beyond Latin-1", "5\xE2\x82\xAC", "5?"},
      {"a note beyond the BMP", "\xF0\x9F\x8E\xB5!", "?!"},
      {"a cut sequence, then ASCII", "x\xE2\x82y", "x?y"},
      {"a sequence cut at the end", "ab\xC3", "ab?"},
      {"a lone continuation byte", "a\x80" "b", "a?b"},
      {"an overlong form", "\xC0\xAE", "??"},
      {"a surrogate", "\xED\xA0\x80", "???"},
      {"a raw Latin-1 byte is no UTF-8", "caf\xE9", "caf?"},
      {"the last Latin-1 character", "\xC3\xBF", "\xFF"},
      {"the first beyond it", "\xC4\x80", "?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Utf8ToLatin1(c.in), c.latin1);
  }
}

}  // namespace
