// The tape image: a row of 129-byte tape blocks (block number + 128 data bytes) whose
// first block is the header block, and the decoded header. Loading, header edits and
// saving.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bandlauf {

// A growable array of bytes; growing fills the new bytes with zeros.
using TKCBinaryFile = std::vector<std::uint8_t>;

inline constexpr int BlockSize = 129;     // block number + data
inline constexpr int BlockDataSize = 128;

// The 16 bytes that begin a tape file: 0xC3 and "KC-TAPE by OQ. ".
inline constexpr std::array<std::uint8_t, 16> TapeMagic = {
    0xC3, 'K', 'C', '-', 'T', 'A', 'P', 'E', ' ', 'b', 'y', ' ', 'O', 'Q', '.', ' '};

// The decoded header of the loaded image. Name and Ext hold single-byte (Latin-1)
// characters.
struct TTapeHeader {
  std::string Kind;  // "MC" or "BASIC"; empty while no image is loaded
  std::int32_t Size = 0;
  std::string Name;  // up to 8 characters
  std::string Ext;   // up to 3 characters
  std::uint16_t AADR = 0;
  std::uint16_t EADR = 0;
  std::uint16_t SADR = 0;
  std::uint8_t FirstBlock = 0;

  bool operator==(const TTapeHeader&) const = default;
};

// What the loader took the file for.
enum class TTapeSourceKind { skTapeFile, skBlockImage, skBlockless, skMemoryDump };

// The layouts the writer produces.
enum class TTapeLayout { tlTapeFile, tlDataOnly };

// The one image and header of the program.
extern TKCBinaryFile TapeImage;
extern TTapeHeader TapeHeader;

// Receives the loader's warning text (German, UTF-8); the load goes on afterwards.
using WarningHandler = std::function<void(const std::string&)>;

inline constexpr const char* WarnTapeLength = "ungültiges OQ-Tape-Format (Länge stimmt nicht)";

// The result of turning file contents into an image.
struct LoadedImage {
  TKCBinaryFile Image;
  TTapeHeader Header;
  TTapeSourceKind SourceKind = TTapeSourceKind::skBlockImage;
};

// Turns the contents of a file into an image. fileNamePart is the file's name without
// its folders (UTF-8). filePath is used in messages. Raises Exception when the file
// holds no data.
LoadedImage BuildTapeImage(std::vector<std::uint8_t> data, const std::string& fileNamePart,
                           const std::string& filePath, const WarningHandler& warn);

// Reads the file at fileName into TapeImage and TapeHeader. On failure both stay as
// they were and the error is raised.
void LoadTapeImage(const std::string& fileName, const WarningHandler& warn = {});

// Writes TapeHeader back into the header block as Kind asks.
void UpdateHeaderBlock();

// Header edits with the texts of the window's edits (UTF-8).
void SetLoadAddress(const std::string& text);
void SetStartAddress(const std::string& text);
void SetFileName(const std::string& text);

// Stores TapeImage in the given layout, replacing fileName atomically.
void SaveTapeImage(const std::string& fileName, TTapeLayout layout);

// The bytes of TapeImage in the given layout.
std::vector<std::uint8_t> EncodeTapeFile(const TKCBinaryFile& image, TTapeLayout layout);

// Reads an address text: one or more hex digits, at most 8 significant. Raises
// EConvertError ("'$TEXT' ist kein gültiger Integerwert").
std::uint32_t ParseHexAddress(const std::string& text);

// Name and type of the header joined by a full stop, as UTF-8 text.
std::string HeaderFileName(const TTapeHeader& header);

// Number of blocks of an image (its length / 129, rounded up).
inline std::int32_t BlockCount(const TKCBinaryFile& image) {
  return static_cast<std::int32_t>((image.size() + BlockSize - 1) / BlockSize);
}

}  // namespace bandlauf
