// SPDX-License-Identifier: MIT
// The raw recording kept as it arrives: a 16-bit PCM mono WAV file at the capture
// rate, written straight to disk (never held in memory) and put in place when done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "common/wav_header.h"

namespace bandlauf {

class TRecordingWav {
public:
  // Checks the target and creates the hidden temporary file beside it (TAtomicFile);
  // raises EFCreateError.
  TRecordingWav(const std::string& target, std::uint32_t rate);

  // Appends samples in the range -1 to 1 (beyond it they are cut off). Once the file
  // holds as much as a WAV file can (4 GiB), the rest is left out and Full() says so.
  // Raises EWriteError.
  void Write(const float* samples, std::size_t count);
  bool Full() const { return FFull; }
  std::uint64_t Samples() const { return FSamples; }

  // Fills in the sizes and puts the file in place. Without it the target stays as it
  // was. Raises EWriteError.
  void Commit();

  const std::string& Target() const { return FFile.Target(); }

private:
  TAtomicFile FFile;
  std::uint32_t FRate;
  std::vector<std::uint8_t> FBuffer;  // one chunk's samples as written
  std::uint64_t FSamples = 0;
  bool FFull = false;
};

}  // namespace bandlauf
