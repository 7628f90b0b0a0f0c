// SPDX-License-Identifier: MIT
// Loading files into a tape image, decoding and writing its header, header edits and saving.
#include "tape/tape_image.h"

#include <algorithm>
#include <cstring>

#include "common/errors.h"
#include "common/latin1.h"

namespace bandlauf {

namespace {

// ---------------------------------------------------------------------------
// Fields of a block. block points at the block's first byte (its number).

std::uint16_t GetWord(const std::uint8_t* block, TField field) {
  const std::uint8_t* p = block + field.Offset;
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void PutWord(std::uint8_t* block, TField field, std::uint16_t value) {
  block[field.Offset] = static_cast<std::uint8_t>(value & 0xFF);
  block[field.Offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Text of a header field: bytes up to the first NUL (at most the field's width), then
// trailing bytes of code 0x20 or less removed.
std::string GetText(const std::uint8_t* block, TField field) {
  const std::uint8_t* p = block + field.Offset;
  std::size_t n = 0;
  while (n < field.Width && p[n] != 0) ++n;
  while (n > 0 && p[n - 1] <= 0x20) --n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// The text cut to the field's width, filled up with fill.
void PutText(std::uint8_t* block, TField field, const std::string& text, std::uint8_t fill) {
  for (std::size_t i = 0; i < field.Width; ++i)
    block[field.Offset + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : fill;
}

// A BASIC type marker: three equal bytes in the marker range. marker points at its first
// byte; a missing byte fails the test.
bool HasBasicMarker(const std::uint8_t* marker, std::size_t available) {
  return available >= TBasicHeaderLayout::Marker.Width && IsBasicMarker(marker[0]) && marker[1] == marker[0] &&
         marker[2] == marker[0];
}

// ---------------------------------------------------------------------------
// The header block: the writer and, beside it, its mirror the decoder.

// Writes the fields of header that go back into a header block, as its Kind asks: an
// MC header takes the name, the type and the three addresses; a BASIC header the name
// and the type marker only (it holds no addresses). Any other Kind writes nothing.
void WriteHeader(std::uint8_t* block, const TTapeHeader& header) {
  const TFileKind kind = KindOf(header);
  if (kind == TFileKind::fkBasic) {
    using L = TBasicHeaderLayout;
    PutText(block, L::Name, header.Name, ' ');
    PutText(block, L::Marker, header.Ext, ' ');
    for (std::size_t i = 0; i < L::Marker.Width; ++i)
      block[L::Marker.Offset + i] = static_cast<std::uint8_t>((block[L::Marker.Offset + i] + BasicTypeBias) & 0xFF);
  } else if (kind == TFileKind::fkMC) {
    using L = TMcHeaderLayout;
    PutText(block, L::Name, header.Name, 0);
    PutText(block, L::Ext, header.Ext, 0);
    PutWord(block, L::AADR, header.AADR);
    PutWord(block, L::EADR, header.EADR);
    PutWord(block, L::SADR, header.SADR);
  }
}

}  // namespace

bool IsBasicMarker(std::uint8_t b) { return b >= BasicMarkerFirst && b <= BasicMarkerLast; }

bool PassesNameTestByte(std::uint8_t b) { return b == 0x00 || (b >= 0x21 && b <= 0x7F); }

bool HasBasicExtension(const std::string& fileNamePart) {
  const auto dot = fileNamePart.find_last_of('.');
  return dot != std::string::npos && UpperAscii(fileNamePart.substr(dot)) == ".SSS";
}

bool HasTapeMagic(std::span<const std::uint8_t> data) {
  constexpr TField magic = TTapeFileLayout::Magic;
  if (data.size() < magic.Offset + magic.Width) return false;
  const auto head = data.subspan(magic.Offset, magic.Width);
  return std::any_of(TapeMagics.begin(), TapeMagics.end(),
                     [&](const auto& form) { return std::equal(form.begin(), form.end(), head.begin()); });
}

bool PassesNameTest(std::span<const std::uint8_t> data) {
  constexpr std::size_t marker = InData(TBasicHeaderLayout::Marker);
  if (data.size() > marker && HasBasicMarker(data.data() + marker, data.size() - marker)) return true;
  constexpr std::size_t from = InData(TMcHeaderLayout::Name);
  constexpr std::size_t to = InData(TMcHeaderLayout::Ext) + TMcHeaderLayout::Ext.Width;
  if (data.size() < to) return false;
  return std::all_of(data.begin() + from, data.begin() + to, PassesNameTestByte);
}

const char* KindName(TFileKind kind) {
  switch (kind) {
    case TFileKind::fkMC: return "MC";
    case TFileKind::fkBasic: return "BASIC";
    case TFileKind::fkNone: break;
  }
  return "";
}

TFileKind KindOf(const TTapeHeader& header) {
  for (TFileKind kind : {TFileKind::fkMC, TFileKind::fkBasic})
    if (header.Kind == KindName(kind)) return kind;
  return TFileKind::fkNone;
}

// Decodes the header block of an image of at least one block. It is a BASIC header when
// it holds a BASIC type marker, an MC header otherwise. A BASIC file loads at
// BasicLoadAddress, ends after its program and starts at BasicStartAddress; its first
// block is the number of the header block. Size is the length of the image.
TTapeHeader DecodeHeader(const TKCBinaryFile& image) {
  TTapeHeader h;
  const std::uint8_t* b = image.data();
  if (HasBasicMarker(b + TBasicHeaderLayout::Marker.Offset, image.size() - TBasicHeaderLayout::Marker.Offset)) {
    using L = TBasicHeaderLayout;
    h.Kind = KindName(TFileKind::fkBasic);
    h.Name = GetText(b, L::Name);
    for (std::size_t i = 0; i < L::Marker.Width; ++i)
      h.Ext += static_cast<char>(b[L::Marker.Offset + i] - BasicTypeBias);
    h.AADR = BasicLoadAddress;
    h.EADR = static_cast<std::uint16_t>(BasicLoadAddress + GetWord(b, L::Length));
    h.SADR = BasicStartAddress;
    h.FirstBlock = b[TBlockLayout::Number.Offset];
  } else {
    using L = TMcHeaderLayout;
    h.Kind = KindName(TFileKind::fkMC);
    h.Name = GetText(b, L::Name);
    h.Ext = GetText(b, L::Ext);
    h.AADR = GetWord(b, L::AADR);
    h.EADR = GetWord(b, L::EADR);
    h.SADR = GetWord(b, L::SADR);
    h.FirstBlock = b[L::FirstBlock.Offset];
  }
  h.Size = static_cast<std::int32_t>(image.size());
  return h;
}

namespace {

// ---------------------------------------------------------------------------
// The steps of the loader, in their order.

// What a file's contents are: a file that begins with the magic is a tape file, whose
// blocks follow the magic (the magic is removed here; blocks that don't fill the last
// one are warned about and loaded anyway). Any other file holds tape blocks when its
// length is a multiple of 129, block-less data otherwise.
TTapeSourceKind ClassifyFileContents(std::vector<std::uint8_t>& data, const TWarningHandler& warn) {
  if (HasTapeMagic(data)) {
    data.erase(data.begin(), data.begin() + TTapeFileLayout::Blocks);
    if (data.size() % BlockSize != 0 && warn) warn(WarnTapeLength);
    return TTapeSourceKind::skTapeFile;
  }
  return data.size() % BlockSize == 0 ? TTapeSourceKind::skBlockImage : TTapeSourceKind::skBlockless;
}

// Complete a bare BASIC program: a .SSS file whose byte 1 holds no type marker letter
// is a program without the start of its header block, whatever its kind. (Byte 1 lies
// in the marker both of a numbered block and of block-less data.) The type marker and
// the name of a BASIC header are put before it, as the header writer writes them: the
// type is the letter after the name's first full stop, three times; the name is what
// comes before that full stop. Returns whether it did.
bool CompleteBareBasic(std::vector<std::uint8_t>& data, const std::string& upperName) {
  constexpr std::size_t probe = TBasicHeaderLayout::Marker.Offset;
  if (!HasBasicExtension(upperName) || (data.size() > probe && IsBasicMarker(data[probe]))) return false;
  const auto firstDot = upperName.find('.');
  TTapeHeader prefix;
  prefix.Kind = KindName(TFileKind::fkBasic);
  prefix.Name = upperName.substr(0, std::min(firstDot, NameLength));
  prefix.Ext = std::string(ExtLength, upperName[firstDot + 1]);
  std::uint8_t block[BlockSize] = {};
  WriteHeader(block, prefix);
  data.insert(data.begin(), block + TBasicHeaderLayout::Marker.Offset, block + TBasicHeaderLayout::Length.Offset);
  return true;
}


// Put a header before a memory dump: the data bytes of an MC header block named after
// the file (name and type split at the first full stop; without one, neither), loaded
// at DumpLoadAddress, ending after the dump (wrapping past 0xFFFF), started at
// DumpStartAddress, with DumpAddressCount addresses; every other byte zero.
void PutDumpHeader(std::vector<std::uint8_t>& data, const std::string& upperName) {
  TTapeHeader header;
  header.Kind = KindName(TFileKind::fkMC);
  if (const auto firstDot = upperName.find('.'); firstDot != std::string::npos) {
    header.Name = upperName.substr(0, std::min(firstDot, NameLength));
    header.Ext = upperName.substr(firstDot + 1, ExtLength);
  }
  header.AADR = DumpLoadAddress;
  header.EADR = static_cast<std::uint16_t>((DumpLoadAddress + data.size()) & 0xFFFF);
  header.SADR = DumpStartAddress;
  std::uint8_t block[BlockSize] = {};
  WriteHeader(block, header);
  block[TMcHeaderLayout::AddressCount.Offset] = DumpAddressCount;
  data.insert(data.begin(), block + TBlockLayout::Data.Offset, block + BlockSize);
}

// Number the blocks of block-less data: every 128 bytes get a block number in front, the
// last, shorter piece too. MC data and dumps count blocks from 0 (modulo 256) and mark
// the last with LastBlockNumber; block-less BASIC data count from 1, the last included.
TKCBinaryFile NumberBlocks(const std::vector<std::uint8_t>& data, bool basic) {
  const std::size_t n = (data.size() + BlockDataSize - 1) / BlockDataSize;
  TKCBinaryFile image(data.size() + n, 0);
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t src = k * BlockDataSize;
    const std::size_t len = std::min<std::size_t>(BlockDataSize, data.size() - src);
    std::uint8_t* block = image.data() + k * BlockSize;
    block[TBlockLayout::Number.Offset] = static_cast<std::uint8_t>((basic ? k + 1 : k) & 0xFF);
    std::memcpy(block + TBlockLayout::Data.Offset, data.data() + src, len);
  }
  if (!basic) image[(n - 1) * BlockSize + TBlockLayout::Number.Offset] = LastBlockNumber;
  return image;
}

// Whole blocks: a last block that is cut short is filled up with zeros.
void FillLastBlock(TKCBinaryFile& image) {
  image.resize(static_cast<std::size_t>(BlockCount(image)) * BlockSize, 0);
}

}  // namespace

TTape BuildTapeImage(std::vector<std::uint8_t> data, const std::string& fileNamePart,
                     const std::string& filePath, const TWarningHandler& warn) {
  TTape tape;
  TTapeSourceKind kind = ClassifyFileContents(data, warn);
  if (data.empty()) throw Exception(FormatMessage("Datei %s enthält keine Daten", {filePath}));

  const std::string upperName = UpperAscii(Utf8ToLatin1(fileNamePart));
  const bool completed = CompleteBareBasic(data, upperName);
  if (!completed && kind == TTapeSourceKind::skBlockless && !PassesNameTest(data))
    kind = TTapeSourceKind::skMemoryDump;
  if (kind == TTapeSourceKind::skMemoryDump) {
    if (data.size() > DumpLengthMax && warn) warn(WarnDumpLength);
    PutDumpHeader(data, upperName);
  }

  if (kind == TTapeSourceKind::skBlockless || kind == TTapeSourceKind::skMemoryDump) {
    const bool basic = kind == TTapeSourceKind::skBlockless && HasBasicMarker(data.data(), data.size());
    tape.TapeImage = NumberBlocks(data, basic);
  } else {
    tape.TapeImage = std::move(data);
  }
  FillLastBlock(tape.TapeImage);
  tape.TapeHeader = DecodeHeader(tape.TapeImage);
  tape.SourceKind = kind;
  return tape;
}

void UpdateHeaderBlock(TTape& tape) {
  if (tape.TapeImage.size() < static_cast<std::size_t>(BlockSize)) return;
  WriteHeader(tape.TapeImage.data(), tape.TapeHeader);
}

std::uint32_t ParseHexAddress(const std::string& text) {
  auto fail = [&]() { return EConvertError(FormatMessage("'%s' ist kein gültiger Integerwert", {"$" + text})); };
  if (text.empty()) throw fail();
  std::uint32_t value = 0;
  int significant = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else throw fail();
    if (significant > 0 || digit != 0) ++significant;
    if (significant > 8) throw fail();
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return value;
}

// The end address moves with the load address: the program keeps its length.
void SetLoadAddress(TTape& tape, const std::string& text) {
  TTapeHeader& h = tape.TapeHeader;
  const auto a = static_cast<std::uint16_t>(ParseHexAddress(text) & 0xFFFF);
  h.EADR = static_cast<std::uint16_t>(h.EADR - h.AADR + a);
  h.AADR = a;
  UpdateHeaderBlock(tape);
}

void SetStartAddress(TTape& tape, const std::string& text) {
  tape.TapeHeader.SADR = static_cast<std::uint16_t>(ParseHexAddress(text) & 0xFFFF);
  UpdateHeaderBlock(tape);
}

// Name and type split at the first full stop; without one, the type is the usual one of
// the kind.
void SetFileName(TTape& tape, const std::string& text) {
  TTapeHeader& h = tape.TapeHeader;
  const std::string bytes = Utf8ToLatin1(text);
  const auto dot = bytes.find('.');
  if (dot != std::string::npos) {
    h.Name = bytes.substr(0, std::min(dot, NameLength));
    h.Ext = bytes.substr(dot + 1, ExtLength);
  } else {
    h.Name = bytes.substr(0, NameLength);
    h.Ext = KindOf(h) == TFileKind::fkBasic ? "SSS" : "COM";
  }
  UpdateHeaderBlock(tape);
}

std::vector<std::uint8_t> EncodeTapeFile(const TKCBinaryFile& image, TTapeLayout layout) {
  std::vector<std::uint8_t> out;
  if (layout == TTapeLayout::tlTapeFile) {
    out.resize(TTapeFileLayout::Blocks + image.size());
    std::memcpy(out.data() + TTapeFileLayout::Magic.Offset, TapeMagic.data(), TapeMagic.size());
    if (!image.empty()) std::memcpy(out.data() + TTapeFileLayout::Blocks, image.data(), image.size());
    return out;
  }
  // Data only: 128 data bytes per block; missing bytes of a partial last block are zero.
  const std::int32_t blocks = BlockCount(image);
  out.assign(static_cast<std::size_t>(blocks) * BlockDataSize, 0);
  for (std::int32_t k = 0; k < blocks; ++k) {
    const std::size_t src = static_cast<std::size_t>(k) * BlockSize + TBlockLayout::Data.Offset;
    if (src >= image.size()) break;
    const std::size_t len = std::min<std::size_t>(BlockDataSize, image.size() - src);
    std::memcpy(out.data() + static_cast<std::size_t>(k) * BlockDataSize, image.data() + src, len);
  }
  return out;
}

std::uint8_t BlockSum(std::span<const std::uint8_t> data) {
  std::uint8_t sum = 0;
  for (std::uint8_t b : data.first(std::min<std::size_t>(data.size(), BlockDataSize)))
    sum = static_cast<std::uint8_t>(sum + b);
  return sum;
}

std::int32_t FileLengthFromHeader(const TTapeHeader& header) {
  std::int32_t dataBytes = 0;
  if (KindOf(header) == TFileKind::fkBasic) {
    const auto length = static_cast<std::uint16_t>(header.EADR - BasicLoadAddress);
    dataBytes = std::max<std::int32_t>(0, length - static_cast<std::int32_t>(TBasicHeaderLayout::Program.Width));
  } else {
    dataBytes = static_cast<std::uint16_t>(header.EADR - header.AADR);
  }
  return 1 + (dataBytes + BlockDataSize - 1) / BlockDataSize;
}

const char* DataOnlyExtension(TFileKind kind) { return kind == TFileKind::fkBasic ? ".sss" : ".kcc"; }

std::string HeaderFileName(const TTapeHeader& header) {
  return Latin1ToUtf8(header.Name + "." + header.Ext);
}

}  // namespace bandlauf
