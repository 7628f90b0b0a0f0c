// SPDX-License-Identifier: MIT
// Fuzz target: any bytes under any file name through the in-memory loader, no file
// system. Input: one byte n, then n % 32 bytes of file name, then the file's content.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/errors.h"
#include "tape/tape_image.h"

using namespace bandlauf;

namespace {

// ---- Adapters: the only calls into the core. -------------------------------------

using Tape = TTape;

// Loads bytes as the file fileName; false when the loader refuses them.
bool Load(std::vector<std::uint8_t> bytes, const std::string& fileName, Tape& tape, int& warnings,
          std::string& error) {
  try {
    tape = BuildTapeImage(std::move(bytes), fileName, "/fuzz/" + fileName,
                          [&warnings](const std::string&) { ++warnings; });
    return true;
  } catch (const Exception& e) {
    error = e.what();
    return false;
  }
}

std::vector<std::uint8_t> AsTapeFile(const Tape& tape) { return EncodeTapeFile(tape.TapeImage, TTapeLayout::tlTapeFile); }

// ---- Checks ----------------------------------------------------------------------

void Require(bool condition) {
  if (!condition) std::abort();
}

bool StartsWithMagic(const std::vector<std::uint8_t>& bytes) {
  return HasTapeMagic(bytes);
}

// A plain ASCII name whose type is not .sss (in any case): the loader puts nothing
// before the content of such a file unless it takes it for a memory dump.
bool PlainNonBasicName(const std::string& name) {
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos) return true;
  std::string ext = name.substr(dot);
  for (char& c : ext) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return ext != ".SSS";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t nameLength = std::min<std::size_t>(data[0] % 32, size - 1);
  std::string name(reinterpret_cast<const char*>(data + 1), nameLength);
  // A file name part holds no folders and no NUL.
  std::replace(name.begin(), name.end(), '/', '_');
  std::replace(name.begin(), name.end(), '\0', '_');
  const std::vector<std::uint8_t> content(data + 1 + nameLength, data + size);

  Tape tape;
  int warnings = 0;
  std::string error;
  const bool isTapeFile = StartsWithMagic(content);
  const std::size_t payload = isTapeFile ? content.size() - TapeMagic.size() : content.size();

  // Only a file without data bytes is refused, and the message names the file.
  if (!Load(content, name, tape, warnings, error)) {
    Require(payload == 0);
    Require(error.find("/fuzz/" + name) != std::string::npos);
    return 0;
  }
  Require(payload > 0);

  // Whole blocks, at least the header block, and the header's size is the image's.
  Require(tape.TapeImage.size() >= static_cast<std::size_t>(BlockSize));
  Require(tape.TapeImage.size() % BlockSize == 0);
  Require(static_cast<std::size_t>(tape.TapeHeader.Size) == tape.TapeImage.size());
  Require(KindOf(tape.TapeHeader) != TFileKind::fkNone);
  Require(tape.TapeHeader.Name.size() <= 8 && tape.TapeHeader.Ext.size() <= 3);
  // Only a tape file of the wrong length is warned about, once.
  Require(warnings <= 1);
  Require(warnings == 0 || (isTapeFile && payload % BlockSize != 0));

  // A tape file or a block image keeps its bytes (padded to whole blocks).
  if ((isTapeFile || content.size() % BlockSize == 0) && PlainNonBasicName(name)) {
    const std::size_t skip = isTapeFile ? TapeMagic.size() : 0;
    Require(std::equal(content.begin() + static_cast<std::ptrdiff_t>(skip), content.end(), tape.TapeImage.begin()));
    Require(std::all_of(tape.TapeImage.begin() + static_cast<std::ptrdiff_t>(payload), tape.TapeImage.end(),
                        [](std::uint8_t b) { return b == 0; }));
  }

  // The saved tape file loads as the same tape.
  Tape again;
  int againWarnings = 0;
  Require(Load(AsTapeFile(tape), "wieder.tap", again, againWarnings, error));
  Require(againWarnings == 0);
  Require(again.TapeImage == tape.TapeImage);
  Require(again.TapeHeader == tape.TapeHeader);
  return 0;
}
