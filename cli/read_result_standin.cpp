// SPDX-License-Identifier: MIT
// The writer of what was read, for builds without the files writer of `read`: it
// reports what was found and writes nothing, with `read`'s exit codes.
#include <iostream>

#include "cli/read_result.h"

namespace bandlauf {

int WriteReadResult(const std::vector<TReadRecording>& recordings, const std::string&, bool) {
  std::size_t blocks = 0;
  for (const TReadRecording& r : recordings) blocks += r.Blocks.size();
  if (blocks == 0) {
    std::cerr << "bandlauf-cli: keine Datei gefunden\n";
    return 1;
  }
  std::cerr << "bandlauf-cli: " << blocks << " Blöcke gelesen; diese Ausgabe schreibt keine Dateien\n";
  return 1;
}

}  // namespace bandlauf
