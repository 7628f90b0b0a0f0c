// SPDX-License-Identifier: MIT
// Found files into tape files.
#include "decode/write_files.h"

#include <string_view>

#include "common/errors.h"
#include "common/file_io.h"
#include "common/latin1.h"

namespace bandlauf {

namespace {

// Latin-1 text made fit for a file name.
std::string NamePart(std::string latin1) {
  constexpr std::string_view refused = "/\\:*?\"<>|";
  for (char& c : latin1) {
    // Plain char may be signed, which would make bytes from 0x80 up negative and so pass the test
    // for control characters.
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x20 || b == 0x7F || (b >= 0x80 && b < 0xA0) || refused.find(c) != std::string_view::npos) c = '_';
  }
  // A leading dot would hide the file on Unix; ".." becomes "_.".
  if (!latin1.empty() && latin1.front() == '.') latin1.front() = '_';
  return Latin1ToUtf8(latin1);
}

// The most names tried before giving up: far more than one tape holds.
constexpr int MaxNameTries = 10000;

}  // namespace

// A name "A/B" with extension "COM" gives "A_B.COM"; a header that is not good lends neither part.
std::string TapeFileBaseName(const TFoundFile& file) {
  const std::string ext = file.HeaderGood ? NamePart(file.Header.Ext) : std::string();
  std::string name = file.HeaderGood ? NamePart(file.Header.Name) : std::string();
  if (name.empty()) name = UnnamedFile;
  return ext.empty() ? name : name + "." + ext;
}

std::vector<std::uint8_t> TapeFileBytes(const TFoundFile& file) {
  TKCBinaryFile image;
  image.reserve(file.Blocks.size() * BlockSize);
  // Bad and missing blocks go in too, so later blocks keep their places.
  for (const TFileBlock& b : file.Blocks) image.insert(image.end(), b.Read.Bytes.begin(), b.Read.Bytes.end());
  return EncodeTapeFile(image, TTapeLayout::tlTapeFile);
}

std::string WriteTapeFile(const TFoundFile& file, const std::string& folder) {
  const std::string base = TapeFileBaseName(file);
  // An empty folder stays empty: adding "/" would point at the root.
  const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  const std::vector<std::uint8_t> bytes = TapeFileBytes(file);
  for (int n = 1;; ++n) {
    const std::string path = dir + base + (n > 1 ? "-" + std::to_string(n) : std::string()) + ".tap";
    // Whichever call raises EFileExists, the next name starts a fresh file; other errors go
    // straight to the caller.
    try {
      TAtomicFile out(path, TAtomicFile::amCreateOnly);
      out.Write(bytes.data(), bytes.size());
      out.Commit();
      return path;
    } catch (const EFileExists&) {
      // After "-10000" the caller gets the EFileExists.
      if (n >= MaxNameTries) throw;
    }
  }
}

}  // namespace bandlauf
