// SPDX-License-Identifier: MIT
// A file's content: its bytes from the tape image or the blocks as read, the view it
// gets, the hex and text views, and the lines as text and JSON.
#include "content/tape_content.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "common/format.h"
#include "common/latin1.h"
#include "content/program_bytes.h"

namespace bandlauf {

namespace {

// Bytes a hex line shows.
constexpr std::size_t HexLineBytes = 16;
// Types whose files are texts.
constexpr std::array<const char*, 3> TextTypes = {"TXT", "DOC", "ASC"};
// A text: at least this share of its bytes printable (or line breaks, tabs) ...
constexpr double TextPrintableShare = 0.95;
// ... and, when longer than this, at least one line break.
constexpr std::size_t TextLineLongest = 80;
// Bytes that end a text: the rest of its last block.
constexpr std::uint8_t TextEnd = 0x1A;
constexpr std::uint8_t TextFill = 0x00;
constexpr std::uint8_t CarriageReturn = 0x0D, LineFeed = 0x0A, Tab = 0x09;

bool Printable(std::uint8_t b) { return b >= 0x20 && b <= 0x7E; }

// The program's bytes from its first one: a BASIC program from the header block's
// data on, at the address its first line tells; a machine program from the block
// after the header block, at its load address.
TProgramBytes ProgramOf(const TContentSource& source) {
  TProgramBytes p;
  p.Blocks = source.Blocks;
  const bool basic = KindOf(source.Header) == TFileKind::fkBasic;
  const std::size_t from = basic ? InData(TBasicHeaderLayout::Program) : BlockDataSize;
  // The index i counts from the start of Data, header block included, so i / BlockDataSize is an
  // index into Blocks as it stands. A machine program's first byte therefore has BlockOf 1, not 0.
  for (std::size_t i = from; i < source.Data.size(); ++i) {
    p.Bytes.push_back(source.Data[i]);
    p.BlockOf.push_back(i / BlockDataSize);
  }
  // The subtraction wraps at 16 bits: load address 0300H and end address 0380H give 80H = 128
  // bytes, while an end address below the start gives a large value, which the next line cuts to
  // the bytes there are.
  const std::size_t declared = basic ? static_cast<std::uint16_t>(source.Header.EADR - BasicLoadAddress)
                                     : static_cast<std::uint16_t>(source.Header.EADR - source.Header.AADR);
  // The other functions index Bytes up to Length without a further check, so Length must not
  // exceed Bytes.size().
  p.Length = std::min(declared, p.Bytes.size());
  p.Address = basic ? BasicAddressOf(p.Bytes) : source.Header.AADR;
  // Equal load and end addresses tell no length, so a machine program then shows all its bytes. A
  // BASIC program keeps length 0, as its listing and hex view can go by the chain of lines.
  if (!basic && declared == 0) p.Length = p.Bytes.size();
  return p;
}

// Where a text's bytes end: at its end mark or the fill after it.
std::size_t TextLength(const TProgramBytes& p) {
  // The search stops at Length. With neither byte found, the whole declared length is text.
  const auto end = std::find_if(p.Bytes.begin(), p.Bytes.begin() + static_cast<std::ptrdiff_t>(p.Length),
                                [](std::uint8_t b) { return b == TextEnd || b == TextFill; });
  return static_cast<std::size_t>(end - p.Bytes.begin());
}

// A text ends in the file's last block: a 00 before it is code, not the text's end.
bool LooksLikeText(const TProgramBytes& p) {
  const std::size_t length = TextLength(p);
  // Less than one block may follow the end found, or the bytes are no text. The test for 0 comes
  // first because an empty range would pass the share test below (0 >= 0).
  if (length == 0 || length + BlockDataSize <= p.Length) return false;
  std::size_t printable = 0, breaks = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t b = p.Bytes[i];
    if (b == CarriageReturn || b == LineFeed) ++breaks;
    if (Printable(b) || b == CarriageReturn || b == LineFeed || b == Tab) ++printable;
  }
  // Of 200 bytes, 190 must be printable and at least one a line break; 80 bytes without a break
  // still pass with 76 printable.
  return static_cast<double>(printable) >= TextPrintableShare * static_cast<double>(length) &&
         (length <= TextLineLongest || breaks > 0);
}

std::vector<TContentLine> TextLines(const TProgramBytes& p) {
  std::vector<TContentLine> lines;
  const std::size_t length = TextLength(p);
  std::size_t lineStart = 0;
  std::string text;
  // Emits the bytes [lineStart, end) as one line and starts the next at end. The break bytes count
  // in Bytes and Blocks but not in Text, so the lines together cover the text without a gap.
  auto close = [&](std::size_t end) {
    lines.push_back({.Kind = TContentLineKind::lkText,
                     .Address = static_cast<std::uint16_t>(lineStart),
                     .Bytes = HexBytes(p, lineStart, end),
                     .Text = text,
                     .Blocks = BlocksOfBytes(p, lineStart, end)});
    text.clear();
    lineStart = end;
  };
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t b = p.Bytes[i];
    if (b == CarriageReturn || b == LineFeed) {
      // CR LF is one break: in "A", CR, LF, "B" the CR at 1 moves i to 2 and the next line starts
      // at 3. Without the skip the LF would make an empty line of its own.
      if (b == CarriageReturn && i + 1 < length && p.Bytes[i + 1] == LineFeed) ++i;
      close(i + 1);
    } else {
      text += Printable(b) ? std::string(1, static_cast<char>(b)) : ByteMark(b);
    }
  }
  // The last line may have no break. After a closing break lineStart equals length, and no empty
  // line is added.
  if (lineStart < length) close(length);
  return lines;
}

// "aus fehlerhaftem Block 1A": where a damaged line's bytes came from.
const char* DamageWords(TBlockState state) {
  // The words end in a blank because DamageText puts the block number directly after them.
  switch (state) {
    case TBlockState::bsGood: return "";
    case TBlockState::bsBad: return "aus fehlerhaftem Block ";
    case TBlockState::bsDisputed: return "aus strittigem Block ";
    case TBlockState::bsMissing: return "aus fehlendem Block ";
  }
  return "";
}

const char* LineKindKey(TContentLineKind kind) {
  switch (kind) {
    case TContentLineKind::lkBasicLine: return "basicLine";
    case TContentLineKind::lkInstruction: return "instruction";
    case TContentLineKind::lkText: return "text";
    case TContentLineKind::lkBytes: return "bytes";
    case TContentLineKind::lkNote: return "note";
  }
  return "";
}

}  // namespace

const char* ContentViewName(TContentView view) {
  switch (view) {
    case TContentView::cvBasic: return "BASIC-Listing";
    case TContentView::cvMachine: return "Disassembler";
    case TContentView::cvText: return "Text";
    case TContentView::cvHex: return "Hex";
  }
  return "";
}

const char* ContentViewKey(TContentView view) {
  switch (view) {
    case TContentView::cvBasic: return "basic";
    case TContentView::cvMachine: return "machine";
    case TContentView::cvText: return "text";
    case TContentView::cvHex: return "hex";
  }
  return "";
}

TContentSource ContentSourceOf(const TTape& tape) {
  TContentSource s;
  s.Header = tape.TapeHeader;
  for (std::int32_t i = 0; i < BlockCount(tape.TapeImage); ++i) {
    const std::size_t at = static_cast<std::size_t>(i) * BlockSize;
    // The first byte of each block in the image is its number, the rest its data. An image carries
    // no read state, so its blocks count as good.
    s.Blocks.push_back({tape.TapeImage[at], TBlockState::bsGood});
    // Past the image's end 00 is filled in, so each block adds the same number of bytes and
    // offsets in Data still lead to the right block.
    for (std::size_t k = 1; k < BlockSize; ++k)
      s.Data.push_back(at + k < tape.TapeImage.size() ? tape.TapeImage[at + k] : 0);
  }
  return s;
}

TContentSource ContentSourceOf(const TFoundFile& file) {
  TContentSource s;
  s.Header = file.Header;
  for (const TFileBlock& b : file.Blocks) {
    s.Blocks.push_back({b.Number(), b.State});
    // ProgramOf finds a byte's block by dividing its offset by BlockDataSize, so each block must
    // add exactly that many bytes here, a missing one too.
    s.Data.insert(s.Data.end(), b.Read.Bytes.begin() + TBlockLayout::Data.Offset, b.Read.Bytes.end());
  }
  return s;
}

// The order matters: the header's kind decides first, then the type, and the bytes are examined
// only when neither settles it.
TContentView ChooseContentView(const TContentSource& source) {
  if (KindOf(source.Header) == TFileKind::fkBasic) return TContentView::cvBasic;
  const std::string type = UpperAscii(source.Header.Ext);
  if (std::any_of(TextTypes.begin(), TextTypes.end(), [&](const char* t) { return type == t; }) ||
      LooksLikeText(ProgramOf(source)))
    return TContentView::cvText;
  return HasDisassembler() ? TContentView::cvMachine : TContentView::cvHex;
}

TContent FileContent(const TContentSource& source, bool hex) {
  TContent c;
  c.View = hex ? TContentView::cvHex : ChooseContentView(source);
  const TProgramBytes p = ProgramOf(source);
  switch (c.View) {
    case TContentView::cvBasic: c.Lines = BasicListing(p); break;
    case TContentView::cvMachine: c.Lines = Disassembly(p, source.Header.SADR); break;
    case TContentView::cvText: c.Lines = TextLines(p); break;
    case TContentView::cvHex:
      // A BASIC program's chain of lines can run past the length its header gives. The longer of
      // the two is shown: length 100 and chain end 120 give 120 bytes.
      AppendHexLines(p, 0, KindOf(source.Header) == TFileKind::fkBasic ? std::max(p.Length, BasicChainEnd(p)) : p.Length,
                     c.Lines);
      break;
  }
  return c;
}

std::vector<TContentBlock> BlocksOfBytes(const TProgramBytes& program, std::size_t from, std::size_t to) {
  std::vector<TContentBlock> blocks;
  // No block has this index, so the first byte always adds its block. After that only a change of
  // block adds one; as ProgramOf fills BlockOf in rising order, no block appears twice.
  std::size_t last = SIZE_MAX;
  for (std::size_t i = from; i < to && i < program.BlockOf.size(); ++i) {
    if (program.BlockOf[i] == last) continue;
    last = program.BlockOf[i];
    blocks.push_back(program.Blocks[last]);
  }
  return blocks;
}

// n bytes give 3n - 1 characters, with no blank at the end; FormatContentLine's column widths rest
// on this. A range past the last byte is cut short.
std::string HexBytes(const TProgramBytes& program, std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t i = from; i < to && i < program.Bytes.size(); ++i) text += (i > from ? " " : "") + Hex2(program.Bytes[i]);
  return text;
}

std::string ByteMark(std::uint8_t b) { return "«" + Hex2(b) + "»"; }

void AppendHexLines(const TProgramBytes& program, std::size_t from, std::size_t to, std::vector<TContentLine>& lines) {
  // The loops below index Bytes directly, so the end is cut to what is there.
  to = std::min(to, program.Bytes.size());
  // Lines count from the offset given, not from a multiple of 16 in memory. 20 bytes make one line
  // of 16 and one of 4.
  for (std::size_t at = from; at < to; at += HexLineBytes) {
    const std::size_t end = std::min(to, at + HexLineBytes);
    std::string chars;
    for (std::size_t i = at; i < end; ++i) chars += Printable(program.Bytes[i]) ? static_cast<char>(program.Bytes[i]) : '.';
    lines.push_back({.Kind = TContentLineKind::lkBytes,
                     .Address = static_cast<std::uint16_t>(program.Address + at),
                     .Bytes = HexBytes(program, at, end),
                     .Text = chars,
                     .Blocks = BlocksOfBytes(program, at, end)});
  }
}

// A line without blocks, such as a note, is not damaged.
bool LineDamaged(const TContentLine& line) {
  return std::any_of(line.Blocks.begin(), line.Blocks.end(),
                     [](const TContentBlock& b) { return b.State != TBlockState::bsGood; });
}

// Bad block 1A and missing block 1B give "aus fehlerhaftem Block 1A, aus fehlendem Block 1B".
std::string DamageText(const TContentLine& line) {
  std::string text;
  for (const TContentBlock& b : line.Blocks) {
    if (b.State == TBlockState::bsGood) continue;
    text += (text.empty() ? "" : ", ") + std::string(DamageWords(b.State)) + Hex2(b.Number);
  }
  return text;
}

std::string FormatContentLine(const TContentLine& line) {
  // The columns of a disassembly and a hex view: address, bytes, text.
  constexpr std::size_t InstructionBytesWidth = 12;  // 4 bytes
  // 16 bytes as two digits each with 15 blanks between: 47 characters.
  constexpr std::size_t HexBytesWidth = HexLineBytes * 3 - 1;
  std::string text;
  switch (line.Kind) {
    case TContentLineKind::lkBasicLine: text = std::to_string(line.LineNumber) + " " + line.Text; break;
    case TContentLineKind::lkInstruction:
    case TContentLineKind::lkBytes: {
      const std::size_t width = line.Kind == TContentLineKind::lkBytes ? HexBytesWidth : InstructionBytesWidth;
      // The inner min keeps the unsigned difference from wrapping when the bytes are wider than
      // the column. "3E 01" has 5 characters and gets 7 blanks in the instruction column.
      text = Hex4(line.Address) + "  " + line.Bytes + std::string(width - std::min(width, line.Bytes.size()), ' ') +
             "  " + line.Text;
      break;
    }
    case TContentLineKind::lkText:
    case TContentLineKind::lkNote: text = line.Text; break;
  }
  // Start mark and damage share one arrow: "← Start, aus fehlerhaftem Block 1A".
  std::string after = line.Start ? "Start" : "";
  const std::string damage = DamageText(line);
  if (!damage.empty()) after += (after.empty() ? "" : ", ") + damage;
  if (!after.empty()) text += "  ← " + after;
  return text;
}

nlohmann::ordered_json ContentJson(const TContent& content) {
  nlohmann::ordered_json lines = nlohmann::ordered_json::array();
  for (const TContentLine& l : content.Lines) {
    // Made an array explicitly, so that a line without blocks gives [] and not null.
    nlohmann::ordered_json blocks = nlohmann::ordered_json::array();
    // The number goes out as a plain integer: block 1AH is 26 here but "1A" in "damage".
    for (const TContentBlock& b : l.Blocks) blocks.push_back({{"number", b.Number}, {"state", StateKey(b.State)}});
    nlohmann::ordered_json j = {{"kind", LineKindKey(l.Kind)}, {"address", l.Address}};
    // The key is left out for lines that keep the default of -1.
    if (l.LineNumber >= 0) j["lineNumber"] = l.LineNumber;
    j["bytes"] = l.Bytes;
    // nlohmann's dump throws by default on a string that is not valid UTF-8, so both texts pass
    // through ValidUtf8 first.
    j["text"] = ValidUtf8(l.Text);
    j["start"] = l.Start;
    j["blocks"] = std::move(blocks);
    j["damage"] = DamageText(l);
    j["shown"] = ValidUtf8(FormatContentLine(l));
    lines.push_back(std::move(j));
  }
  return {{"view", ContentViewKey(content.View)}, {"viewName", ContentViewName(content.View)}, {"lines", std::move(lines)}};
}

}  // namespace bandlauf
