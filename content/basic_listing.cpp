// SPDX-License-Identifier: MIT
// A BASIC program's listing: the chain of lines followed from the first, the tokens
// spelt out, the rest after a break in the chain shown as bytes.
#include <optional>

#include "common/format.h"
#include "content/basic_tokens.h"
#include "content/program_bytes.h"

namespace bandlauf {

namespace {

// A line in memory: 2 bytes the next line's address, 2 bytes its number, its text, 00.
constexpr std::size_t LineNextOffset = 0;
constexpr std::size_t LineNumberOffset = 2;
constexpr std::size_t LineTextOffset = 4;
constexpr std::uint8_t LineEnd = 0x00;

std::uint16_t Word(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// The length of the line at offset at (its 00 included), or none when the bytes end first.
std::optional<std::size_t> LineLength(const std::vector<std::uint8_t>& b, std::size_t at) {
  for (std::size_t i = at + LineTextOffset; i < b.size(); ++i)
    if (b[i] == LineEnd) return i + 1 - at;
  return std::nullopt;
}

// One step of the chain: the line at offset at, whose address is address.
enum class TChainStep { csLine, csEnd, csBroken };

struct TChainLink {
  TChainStep Step = TChainStep::csBroken;
  std::size_t Length = 0;  // of the line; 2 for the closing 00 00
  std::uint16_t Next = 0;  // the next line's address as stored
};

// Whether bytes [from, to) lie in a block that is not good.
bool InDamage(const TProgramBytes& program, std::size_t from, std::size_t to) {
  for (const TContentBlock& b : BlocksOfBytes(program, from, to))
    if (b.State != TBlockState::bsGood) return true;
  return false;
}

TChainLink Link(const TProgramBytes& program, std::size_t at, std::uint16_t address) {
  const std::vector<std::uint8_t>& b = program.Bytes;
  if (at + 2 > b.size()) return {};
  const std::uint16_t next = Word(b, at + LineNextOffset);
  // A 0000 from a damaged block before the length the header gives is lost bytes (a
  // block read is zero after its fault), not the program's end.
  if (next == 0 && InDamage(program, at, at + 2) && at + 2 < program.Length) return {TChainStep::csBroken, 0, 0};
  if (next == 0) return {TChainStep::csEnd, 2, 0};
  const auto length = at + LineTextOffset <= b.size() ? LineLength(b, at) : std::nullopt;
  if (!length || next != static_cast<std::uint16_t>(address + *length)) return {TChainStep::csBroken, 0, next};
  return {TChainStep::csLine, *length, next};
}

// The text of a line, keywords spelt out, typed text as typed.
std::string LineText(const std::vector<std::uint8_t>& b, std::size_t from, std::size_t to) {
  std::string text;
  bool quoted = false, rem = false, data = false;
  for (std::size_t i = from; i < to; ++i) {
    const std::uint8_t c = b[i];
    if (c == '"' && !rem) quoted = !quoted;
    if (c == ':' && data && !quoted) data = false;
    const bool typed = quoted || rem || data;
    if (!typed && c >= BasicFirstToken) {
      const std::size_t token = c - BasicFirstToken;
      if (token < BasicTokens.size() && BasicTokens[token][0] != '\0') {
        text += BasicTokens[token];
        if (c == BasicTokenRem || c == BasicTokenRemShort) rem = true;
        if (c == BasicTokenData) data = true;
      } else {
        text += ByteMark(c);
      }
      continue;
    }
    text += c >= 0x20 && c <= 0x7E ? std::string(1, static_cast<char>(c)) : ByteMark(c);
  }
  return text;
}

}  // namespace

std::uint16_t BasicAddressOf(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 2 || Word(bytes, 0) == 0) return BasicLoadAddress;
  const auto length = LineLength(bytes, 0);
  return length ? static_cast<std::uint16_t>(Word(bytes, 0) - *length) : BasicLoadAddress;
}

std::size_t BasicChainEnd(const TProgramBytes& program) {
  std::size_t at = 0;
  for (;;) {
    const TChainLink link = Link(program, at, static_cast<std::uint16_t>(program.Address + at));
    if (link.Step == TChainStep::csBroken) return at;
    at += link.Length;
    if (link.Step == TChainStep::csEnd) return at;
  }
}

std::vector<TContentLine> BasicListing(const TProgramBytes& program) {
  std::vector<TContentLine> lines;
  const std::vector<std::uint8_t>& b = program.Bytes;
  std::size_t at = 0;
  for (;;) {
    const auto address = static_cast<std::uint16_t>(program.Address + at);
    const TChainLink link = Link(program, at, address);
    if (link.Step == TChainStep::csEnd) {
      at += link.Length;
      if (at < program.Length) {
        TContentLine note{.Kind = TContentLineKind::lkNote,
                          .Address = static_cast<std::uint16_t>(program.Address + at),
                          .Text = "Nach dem Programmende folgen bis zur Länge im Kopfblock noch " +
                                  std::to_string(program.Length - at) + " Bytes:"};
        lines.push_back(std::move(note));
        AppendHexLines(program, at, program.Length, lines);
      }
      return lines;
    }
    if (link.Step == TChainStep::csBroken) {
      const std::size_t end = std::max(program.Length, at);
      if (at + 2 > b.size()) {
        lines.push_back({.Kind = TContentLineKind::lkNote, .Address = address,
                         .Text = "Die Bytes enden vor dem 0000, das das Programm beendet."});
        AppendHexLines(program, at, b.size(), lines);
        return lines;
      }
      std::string why = "Die Kette der Zeilenadressen bricht bei " + Hex4(address) + "H ab";
      if (at + 2 <= b.size()) why += " (nächste Zeile bei " + Hex4(link.Next) + "H)";
      lines.push_back({.Kind = TContentLineKind::lkNote, .Address = address,
                       .Text = why + "; ab hier folgen die Bytes:", .Blocks = BlocksOfBytes(program, at, at + 2)});
      AppendHexLines(program, at, std::min(end, b.size()), lines);
      return lines;
    }
    TContentLine line{.Kind = TContentLineKind::lkBasicLine,
                      .Address = address,
                      .LineNumber = Word(b, at + LineNumberOffset),
                      .Bytes = HexBytes(program, at, at + link.Length),
                      .Text = LineText(b, at + LineTextOffset, at + link.Length - 1),
                      .Blocks = BlocksOfBytes(program, at, at + link.Length)};
    lines.push_back(std::move(line));
    at += link.Length;
  }
}

}  // namespace bandlauf
