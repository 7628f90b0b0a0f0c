// SPDX-License-Identifier: MIT
// Keeps what a decoder library writes on stderr by itself (libmpg123 writes an English
// line for each damaged MP3 frame) from the user, and notices that it did.
#pragma once

namespace bandlauf {

// While it lives, the process's file descriptor 2 goes into a memory file; the
// destructor puts the old one back on every path, exceptions included. Only for a
// caller with no other thread that writes to stderr meanwhile: such text would be taken
// too. When stderr is closed or the memory file can't be made, nothing is taken and
// Written() stays false. Where the process's stderr filter is in (TStderrFilter), stderr
// stays as it is and Written() tells whether the filter saw decoder lines meanwhile:
// the other threads' text passes.
class TStderrCapture {
public:
  TStderrCapture();
  ~TStderrCapture();
  TStderrCapture(const TStderrCapture&) = delete;
  TStderrCapture& operator=(const TStderrCapture&) = delete;

  // Whether anything was written to stderr since the last call (the text is dropped).
  bool Written();

private:
  int FSaved = -1;   // the real stderr
  int FMemory = -1;  // the memory file standing in for it
  bool FFiltered = false;
  unsigned long long FDecoderLines = 0;  // the filter's count when last asked
};

}  // namespace bandlauf
