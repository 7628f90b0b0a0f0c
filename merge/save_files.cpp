// SPDX-License-Identifier: MIT
// Found files saved into a folder.
#include "merge/save_files.h"

#include <cstdint>
#include <vector>

#include "common/errors.h"
#include "common/file_io.h"

namespace bandlauf {

namespace {

// The most names tried before giving up: far more than one tape holds.
constexpr int MaxNameTries = 10000;

}  // namespace

std::string WriteTapeFile(const TFoundFile& file, const std::string& folder) {
  const std::string base = TapeFileBaseName(file);
  const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  const std::vector<std::uint8_t> bytes = TapeFileBytes(file);
  for (int n = 1;; ++n) {
    const std::string path = dir + NumberedTapeFileName(base, n);
    try {
      TAtomicFile out(path, TAtomicFile::amCreateOnly);
      out.Write(bytes.data(), bytes.size());
      out.Commit();
      return path;
    } catch (const EFileExists&) {
      if (n >= MaxNameTries) throw;
    }
  }
}

}  // namespace bandlauf
