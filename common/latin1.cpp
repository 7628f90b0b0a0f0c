// SPDX-License-Identifier: MIT
// Conversions between UTF-8 and Latin-1 header bytes, and text made safe for JSON and the terminal.
#include "common/latin1.h"

#include <cstdint>

namespace bandlauf {

namespace {

// The bytes a well-formed sequence may have after its lead byte c: how many, and the
// range of the first of them (the others are 80..BF). Zero for a byte that can't lead.
struct TLeadByte {
  int extra;
  std::uint8_t low, high;
};

TLeadByte Lead(std::uint8_t c) {
  if (c >= 0xC2 && c <= 0xDF) return {1, 0x80, 0xBF};
  if (c == 0xE0) return {2, 0xA0, 0xBF};  // no overlong forms
  if (c == 0xED) return {2, 0x80, 0x9F};  // no surrogates
  if (c >= 0xE1 && c <= 0xEF) return {2, 0x80, 0xBF};
  if (c == 0xF0) return {3, 0x90, 0xBF};
  if (c >= 0xF1 && c <= 0xF3) return {3, 0x80, 0xBF};
  if (c == 0xF4) return {3, 0x80, 0x8F};  // nothing above U+10FFFF
  return {0, 0, 0};
}

// Walks text as UTF-8: char(code point, first byte, length) for each well-formed
// sequence, invalid(byte) for each byte that is not part of one.
template <typename TChar, typename TInvalid>
void WalkUtf8(const std::string& text, TChar&& onChar, TInvalid&& onInvalid) {
  const std::size_t n = text.size();
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  for (std::size_t i = 0; i < n;) {
    const std::uint8_t c = byte(i);
    if (c < 0x80) {
      onChar(std::uint32_t{c}, i, std::size_t{1});
      ++i;
      continue;
    }
    const TLeadByte lead = Lead(c);
    std::uint32_t cp = c & (0x7F >> (lead.extra + 1));
    int got = 0;
    for (std::size_t j = i + 1; got < lead.extra && j < n; ++got, ++j) {
      const std::uint8_t b = byte(j);
      if (got == 0 ? (b < lead.low || b > lead.high) : (b < 0x80 || b > 0xBF)) break;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (lead.extra > 0 && got == lead.extra) {
      onChar(cp, i, static_cast<std::size_t>(lead.extra) + 1);
      i += static_cast<std::size_t>(lead.extra) + 1;
    } else {
      onInvalid(c);
      ++i;
    }
  }
}

constexpr const char* ReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

bool IsControl(std::uint32_t cp) { return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0); }

}  // namespace

std::string ValidUtf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  WalkUtf8(
      bytes, [&](std::uint32_t, std::size_t at, std::size_t length) { out.append(bytes, at, length); },
      [&](std::uint8_t) { out += ReplacementCharacter; });
  return out;
}

std::string PrintableText(const std::string& text) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  WalkUtf8(
      text,
      [&](std::uint32_t cp, std::size_t at, std::size_t length) {
        if (IsControl(cp)) out += {'\\', 'x', Digits[cp >> 4], Digits[cp & 0xF]};
        else out.append(text, at, length);
      },
      [&](std::uint8_t) { out += ReplacementCharacter; });
  return out;
}

// Each maximal ill-formed subpart becomes one '?', as Unicode recommends.
std::string Utf8ToLatin1(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  const std::size_t n = utf8.size();
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(utf8[k]); };
  while (i < n) {
    const std::uint8_t c = byte(i);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const TLeadByte lead = Lead(c);
    std::uint32_t cp = c & (0x7F >> (lead.extra + 1));
    std::size_t j = i + 1;
    int got = 0;
    for (; got < lead.extra && j < n; ++got, ++j) {
      const std::uint8_t b = byte(j);
      const bool fits = got == 0 ? (b >= lead.low && b <= lead.high) : (b >= 0x80 && b <= 0xBF);
      if (!fits) break;
      cp = (cp << 6) | (b & 0x3F);
    }
    out += lead.extra > 0 && got == lead.extra && cp <= 0xFF ? static_cast<char>(cp) : '?';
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

std::string UpperAscii(std::string s) {
  for (char& ch : s)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return s;
}

}  // namespace bandlauf
