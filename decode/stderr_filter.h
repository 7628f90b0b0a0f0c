// SPDX-License-Identifier: MIT
// Keeps the lines a decoder library writes on stderr by itself (libmpg123's English
// lines about damaged MP3 frames) from the user in a program whose other threads write
// there too (a window's toolkit): stderr becomes a pipe that a thread of its own reads
// line by line, counting the decoder's lines and passing every other line on.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace bandlauf {

// How a decoder library's own lines begin: libmpg123's carry its source file in
// brackets ("[src/libmpg123/layer3.c:INT123_do_layer3():1801] error: ..."), or are one
// of its notes.
inline constexpr std::string_view DecoderLineSource = "libmpg123/";
inline constexpr std::array<std::string_view, 3> DecoderNotes = {
    "Note: Illegal Audio-MPEG-Header", "Note: Trying to resync", "Note: Skipped "};

// Whether a line (without its line end) is a decoder library's own.
bool IsDecoderLine(std::string_view line);

class TStderrFilter {
public:
  // Puts the filter in for the rest of the process; later calls change nothing. False
  // where it is not in: stderr closed, or no pipe or thread to be had (stderr then stays
  // as it was).
  static bool Install();
  static bool Installed();
  // The decoder lines seen so far, every line written to stderr before the call
  // included (waits until the filter has looked at them).
  static std::uint64_t DecoderLines();
};

}  // namespace bandlauf
