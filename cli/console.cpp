// SPDX-License-Identifier: MIT
// The CLI's messages and its progress line.
#include "cli/console.h"

#include <unistd.h>

#include <iostream>

namespace bandlauf {

// Writes flushed messages to a given stream and a progress line to stderr, where Show leaves the
// width and time that later Show and Due calls use.
void PrintMessage(std::ostream& err, std::string_view text) { err << MessagePrefix << text << '\n' << std::flush; }

void PrintWarning(std::ostream& err, std::string_view text) {
  err << MessagePrefix << "Warnung: " << text << '\n' << std::flush;
}

TProgressLine::TProgressLine(bool tty) : FTty(tty) {}

bool TProgressLine::Due(std::chrono::milliseconds every) const {
  return std::chrono::steady_clock::now() - FLastShown >= every;
}

void TProgressLine::Show(const std::string& line) {
  if (FTty) {
    // After a line of 14 bytes, one of 10 gets 4 blanks; comparing first keeps the unsigned
    // difference from wrapping.
    std::cerr << '\r' << line << std::string(FWidth > line.size() ? FWidth - line.size() : 0, ' ') << std::flush;
    FWidth = line.size();
    FShown = true;
  } else {
    std::cerr << line << '\n' << std::flush;
  }
  FLastShown = std::chrono::steady_clock::now();
}

void TProgressLine::End() {
  // Once FShown is cleared, a second End writes nothing.
  if (FTty && FShown) std::cerr << '\n';
  FShown = false;
  // The next line starts on an empty row and needs no padding.
  FWidth = 0;
}

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

}  // namespace bandlauf
