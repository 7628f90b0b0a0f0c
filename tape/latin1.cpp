/*
 * Converts text between UTF-8 and Latin-1 and upper-cases ASCII letters; input that has no Latin-1
 * form turns into '?' instead of raising an error.
 */
#include "tape/latin1.h"

#include <cstdint>

std::string Utf8ToLatin1(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  const std::size_t n = utf8.size();
  while (i < n) {
    const auto c = static_cast<std::uint8_t>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    int extra;
    std::uint32_t cp;
    if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; }
    else { out += '?'; ++i; continue; }
    std::size_t j = i + 1;
    bool ok = true;
    // Each continuation byte adds six bits: C3 84 starts with cp = 3 and ends as 3 * 64 + 4 = C4H.
    for (int k = 0; k < extra; ++k, ++j) {
      if (j >= n || (static_cast<std::uint8_t>(utf8[j]) & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (static_cast<std::uint8_t>(utf8[j]) & 0x3F);
    }
    // Resumes at the byte that broke the sequence, so that byte is decoded itself: C3 41 gives
    // "?A".
    if (!ok) { out += '?'; i = j; continue; }
    out += cp <= 0xFF ? static_cast<char>(cp) : '?';
    i = j;
  }
  return out;
}

std::string Latin1ToUtf8(const std::string& latin1) {
  std::string out;
  out.reserve(latin1.size() * 2);
  for (char ch : latin1) {
    const auto c = static_cast<std::uint8_t>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Bytes from 80H up, such as Latin-1 umlauts, stay as they are.
std::string UpperAscii(std::string s) {
  for (char& ch : s)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return s;
}
