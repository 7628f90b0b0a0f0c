// SPDX-License-Identifier: MIT
// The tape image: a row of 129-byte tape blocks (block number + 128 data bytes) whose
// first block is the header block, and the decoded header. The layouts of blocks,
// header blocks and tape files; building a tape from bytes, header edits and the bytes
// of a saved file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace bandlauf {

// A growable array of bytes; growing fills the new bytes with zeros.
using TKCBinaryFile = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------
// Layouts. Every offset of a block or header block counts from the block's first byte,
// the block number; the first data byte is at 1.

// Where a field lies and how many bytes it has.
struct TField {
  std::size_t Offset;
  std::size_t Width;
};

// A tape block: its number, then the data bytes.
struct TBlockLayout {
  static constexpr TField Number{0, 1};
  static constexpr TField Data{1, 128};
};

inline constexpr int BlockSize = 129;     // block number + data
inline constexpr int BlockDataSize = 128;
static_assert(TBlockLayout::Data.Offset + TBlockLayout::Data.Width == BlockSize);
static_assert(TBlockLayout::Data.Width == BlockDataSize);

// The header block of a machine-code file. Texts are filled up with NUL bytes; numbers
// are little-endian. Bytes not named here are kept as loaded (zero in a header the
// loader builds).
struct TMcHeaderLayout {
  static constexpr TField Name{1, 8};
  static constexpr TField Ext{9, 3};
  static constexpr TField FirstBlock{16, 1};    // shown only, never written back
  static constexpr TField AddressCount{17, 1};  // not interpreted; 3 in a header the loader builds
  static constexpr TField AADR{18, 2};          // load address
  static constexpr TField EADR{20, 2};          // end address
  static constexpr TField SADR{22, 2};          // start address
};

// The header block of a BASIC program. The type marker holds the three type letters,
// each plus BasicTypeBias; the name is filled up with blanks. The header holds no
// addresses: the program loads at BasicLoadAddress.
struct TBasicHeaderLayout {
  static constexpr TField Marker{1, 3};
  static constexpr TField Name{4, 8};
  static constexpr TField Length{12, 2};  // program length, little-endian
  static constexpr TField Program{14, 115};
};
static_assert(TBasicHeaderLayout::Program.Offset + TBasicHeaderLayout::Program.Width == BlockSize);

// The position of a field among the data bytes alone, for data that has no block
// numbers yet.
constexpr std::size_t InData(TField field) { return field.Offset - TBlockLayout::Data.Offset; }

// The 16 bytes that begin a tape file: 0xC3 and "KC-TAPE by AF. ", as the archives of
// Z9001 software and other programs and emulators carry it. Every tape file written
// begins with it.
inline constexpr std::array<std::uint8_t, 16> TapeMagic = {
    0xC3, 'K', 'C', '-', 'T', 'A', 'P', 'E', ' ', 'b', 'y', ' ', 'A', 'F', '.', ' '};
// The form earlier versions of this program wrote: 0xC3 and "KC-TAPE by OQ. ". Read as a
// tape file, never written.
inline constexpr std::array<std::uint8_t, 16> TapeMagicOQ = {
    0xC3, 'K', 'C', '-', 'T', 'A', 'P', 'E', ' ', 'b', 'y', ' ', 'O', 'Q', '.', ' '};
// Every form of the magic a tape file is recognised by.
inline constexpr std::array<std::array<std::uint8_t, 16>, 2> TapeMagics = {TapeMagic, TapeMagicOQ};

// A tape file, counted from its first byte: the magic, then the blocks as in the image.
struct TTapeFileLayout {
  static constexpr TField Magic{0, TapeMagic.size()};
  static constexpr std::size_t Blocks = Magic.Offset + Magic.Width;
};

// A BASIC type letter is stored plus this value: "SSS" becomes D3 D3 D3.
inline constexpr std::uint8_t BasicTypeBias = 0x80;
// The longest name and type of a header.
inline constexpr std::size_t NameLength = 8;
inline constexpr std::size_t ExtLength = 3;
static_assert(TMcHeaderLayout::Name.Width == NameLength && TBasicHeaderLayout::Name.Width == NameLength);
static_assert(TMcHeaderLayout::Ext.Width == ExtLength && TBasicHeaderLayout::Marker.Width == ExtLength);

// The type letters a BASIC marker may hold: S to Y (0xD3 to 0xD9 as stored).
inline constexpr std::uint8_t BasicMarkerFirst = 'S' + BasicTypeBias;
inline constexpr std::uint8_t BasicMarkerLast = 'Y' + BasicTypeBias;

// A byte a BASIC type marker may hold: a type letter from S to Y plus BasicTypeBias.
bool IsBasicMarker(std::uint8_t b);
// A byte the loader's name test lets pass in the name and type of data without block
// numbers: NUL, or 0x21 to 0x7F (a blank fails).
bool PassesNameTestByte(std::uint8_t b);
// The name test of block-less data (data bytes without a block number): data that begin
// with a BASIC type marker pass; otherwise every byte of the name and type of an MC
// header must pass PassesNameTestByte. Data too short to hold them fail.
bool PassesNameTest(std::span<const std::uint8_t> data);
// Whether data begin with one of TapeMagics: a tape file.
bool HasTapeMagic(std::span<const std::uint8_t> data);
// Whether a file's name ends in ".sss" (any case), the extension of a BASIC program.
bool HasBasicExtension(const std::string& fileNamePart);

// The load address of every BASIC file, where the program text begins; its end
// address is this plus the program length.
inline constexpr std::uint16_t BasicLoadAddress = 0x0401;
// The start address the system gives every BASIC file (its header holds none).
inline constexpr std::uint16_t BasicStartAddress = 0;
// The load address the loader gives a memory dump.
inline constexpr std::uint16_t DumpLoadAddress = 0x0300;
// The longest memory dump that fits from DumpLoadAddress to the end of the 64 KiB
// address space.
inline constexpr std::size_t DumpLengthMax = 0x10000 - DumpLoadAddress;
// The start address the loader gives a memory dump: none, the program is not started.
inline constexpr std::uint16_t DumpStartAddress = 0xFFFF;
// The address count of an MC header the loader builds: AADR, EADR and SADR.
inline constexpr std::uint8_t DumpAddressCount = 3;
// The number of the last block of a cassette file.
inline constexpr std::uint8_t LastBlockNumber = 0xFF;

// ---------------------------------------------------------------------------
// The tape value.

// The kinds of file a header block describes; fkNone while no image is loaded.
enum class TFileKind { fkNone, fkMC, fkBasic };

// The text of a kind in a header's Kind field: "MC", "BASIC", or empty for fkNone.
const char* KindName(TFileKind kind);

// The decoded header of an image. Name and Ext hold single-byte (Latin-1) characters.
struct TTapeHeader {
  std::string Kind;  // KindName of the file's kind: "MC" or "BASIC"; empty while no image is loaded
  std::int32_t Size = 0;
  std::string Name;  // up to NameLength characters
  std::string Ext;   // up to ExtLength characters
  std::uint16_t AADR = 0;
  std::uint16_t EADR = 0;
  std::uint16_t SADR = 0;
  std::uint8_t FirstBlock = 0;

  bool operator==(const TTapeHeader&) const = default;
};

// The kind of file a header describes, from its Kind field.
TFileKind KindOf(const TTapeHeader& header);

// What the loader took the file for.
enum class TTapeSourceKind { skTapeFile, skBlockImage, skBlockless, skMemoryDump };

// One tape: the image and its decoded header, as the loader leaves them and the edits
// change them together. A default tape is empty: no image loaded. SourceKind tells what
// the loader took the file for; no operation depends on it.
struct TTape {
  TKCBinaryFile TapeImage;
  TTapeHeader TapeHeader;
  TTapeSourceKind SourceKind = TTapeSourceKind::skBlockImage;
};

// The layouts the writer produces.
enum class TTapeLayout { tlTapeFile, tlDataOnly };

// Receives the loader's warning text (German, UTF-8); the load goes on afterwards.
using TWarningHandler = std::function<void(const std::string&)>;

inline constexpr const char* WarnTapeLength = "ungültiges OQ-Tape-Format (Länge stimmt nicht)";
// A memory dump longer than the memory from DumpLoadAddress to the end of the address
// space (DumpLengthMax bytes): it loads, its end address wraps.
inline constexpr const char* WarnDumpLength = "Der Speicherabzug ist länger als der Speicher des Z9001 ab 0300H.";

// ---------------------------------------------------------------------------
// Operations.

// Turns the contents of a file into a tape. fileNamePart is the file's name without
// its folders (UTF-8). filePath is used in messages. Raises Exception when the file
// holds no data. Loading from a file (LoadTapeImage) is in tape/tape_io.h.
TTape BuildTapeImage(std::vector<std::uint8_t> data, const std::string& fileNamePart,
                     const std::string& filePath, const TWarningHandler& warn);

// Decodes the header block of an image of at least one block: a BASIC header when it
// holds a BASIC type marker, an MC header otherwise. Size is the length of the image.
TTapeHeader DecodeHeader(const TKCBinaryFile& image);

// Writes the tape's header into its header block as Kind asks.
void UpdateHeaderBlock(TTape& tape);

// Header edits with the texts of the window's edits (UTF-8).
void SetLoadAddress(TTape& tape, const std::string& text);
void SetStartAddress(TTape& tape, const std::string& text);
void SetFileName(TTape& tape, const std::string& text);

// The bytes of an image in the given layout (saving them: SaveTapeImage in tape/tape_io.h).
std::vector<std::uint8_t> EncodeTapeFile(const TKCBinaryFile& image, TTapeLayout layout);

// Reads an address text: one or more hex digits, at most 8 significant. Raises
// EConvertError ("'$TEXT' ist kein gültiger Integerwert").
std::uint32_t ParseHexAddress(const std::string& text);

// Name and type of the header joined by a full stop, as UTF-8 text.
std::string HeaderFileName(const TTapeHeader& header);

// The check sum of a block: the 8-bit sum of its data bytes (not of its number). data
// holds the data bytes; a block cut short is summed as if filled up with zeros.
std::uint8_t BlockSum(std::span<const std::uint8_t> data);

// The number of blocks of the file a header block describes, the header block included:
// a BASIC file's program length less what its header block holds, an MC file's bytes
// from its load to its end address, in blocks of BlockDataSize.
std::int32_t FileLengthFromHeader(const TTapeHeader& header);

// The extension of a data-only file of a kind, with its dot: ".sss" for BASIC, ".kcc"
// otherwise.
const char* DataOnlyExtension(TFileKind kind);

// Number of blocks of an image (its length / 129, rounded up).
inline std::int32_t BlockCount(const TKCBinaryFile& image) {
  return static_cast<std::int32_t>((image.size() + BlockSize - 1) / BlockSize);
}

}  // namespace bandlauf
