// SPDX-License-Identifier: MIT
// What the CLI writes on stderr about itself: its messages, each behind one prefix, and
// the progress line of the commands that take a while (play, record).
#pragma once

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace bandlauf {

// Every message of the CLI begins with this.
inline constexpr std::string_view MessagePrefix = "bandlauf-cli: ";

// Writes "bandlauf-cli: " and text as a line of its own on err. text is written as it
// is: a caller that shows a file name or a system's text makes it printable first.
void PrintMessage(std::ostream& err, std::string_view text);
// The same with "Warnung: " before text.
void PrintWarning(std::ostream& err, std::string_view text);

// A line that shows where a long command is. On a terminal it is rewritten in place (a
// carriage return, the line, spaces that wipe out the rest of a longer line before);
// into a log each line is a line of its own.
class TProgressLine {
public:
  // How often a terminal's line is rewritten at most.
  static constexpr std::chrono::milliseconds TerminalEvery{250};

  // tty: stderr is a terminal.
  explicit TProgressLine(bool tty);

  bool Tty() const { return FTty; }
  // Whether every has passed since the line was last shown.
  bool Due(std::chrono::milliseconds every) const;
  void Show(const std::string& line);
  // Ends a line on the terminal, if one is shown; the next Show starts a new one.
  void End();

private:
  bool FTty;
  bool FShown = false;
  std::size_t FWidth = 0;
  std::chrono::steady_clock::time_point FLastShown{};
};

// Whether stderr is a terminal.
bool StderrIsTerminal();

}  // namespace bandlauf
