// SPDX-License-Identifier: MIT
// Found files into tape files.
#include "merge/write_files.h"

#include <string_view>

#include "common/latin1.h"

namespace bandlauf {

namespace {

// Latin-1 text made fit for a file name.
std::string NamePart(std::string latin1) {
  constexpr std::string_view refused = "/\\:*?\"<>|";
  for (char& c : latin1) {
    // Where char is signed, Latin-1 letters from 0xA0 up would be negative, pass the test below
    // 0x20 and be lost as '_'.
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x20 || b == 0x7F || (b >= 0x80 && b < 0xA0) || refused.find(c) != std::string_view::npos) c = '_';
  }
  if (!latin1.empty() && latin1.front() == '.') latin1.front() = '_';
  // Converted last: the loop judges one byte per character, and UTF-8 continuation bytes 0x80 to
  // 0x9F would look like C1 controls to it.
  return Latin1ToUtf8(latin1);
}

}  // namespace

std::string TapeFileBaseName(const TFoundFile& file) {
  const std::string ext = file.HeaderGood ? NamePart(file.Header.Ext) : std::string();
  std::string name = file.HeaderGood ? NamePart(file.Header.Name) : std::string();
  if (name.empty()) name = UnnamedFile;
  return ext.empty() ? name : name + "." + ext;
}

std::vector<std::uint8_t> TapeFileBytes(const TFoundFile& file) {
  TKCBinaryFile image;
  image.reserve(file.Blocks.size() * BlockSize);
  // Missing blocks go in too, with their number and zero bytes, so the blocks after them keep
  // their place.
  for (const TFileBlock& b : file.Blocks) image.insert(image.end(), b.Read.Bytes.begin(), b.Read.Bytes.end());
  return EncodeTapeFile(image, TTapeLayout::tlTapeFile);
}

std::string NumberedTapeFileName(const std::string& base, int n) {
  // Any n below 2 gives the plain name, so counting from 0 would yield the same name twice.
  return base + (n > 1 ? "-" + std::to_string(n) : std::string()) + ".tap";
}

}  // namespace bandlauf
