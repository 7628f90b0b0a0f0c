// SPDX-License-Identifier: MIT
// The 44-byte header of a PCM WAV file, built in memory: the signal's WAV output and
// the raw recording both write it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace bandlauf {

// Length of the header that precedes the samples.
inline constexpr std::size_t WavHeaderSize = 44;
// Most sample bytes a WAV file can hold: its size fields have 32 bits (4 GiB).
inline constexpr std::uint64_t MaxWavDataBytes = 0xFFFFFFFFull - WavHeaderSize;

// The PCM format a WAV file declares.
struct TWavFormat {
  std::uint32_t Rate;           // samples per second
  std::uint16_t Channels;
  std::uint16_t BitsPerSample;  // 8 (unsigned) or 16 (signed)
  // Bytes of one frame (one sample of every channel).
  constexpr std::uint16_t BlockAlign() const { return static_cast<std::uint16_t>(Channels * BitsPerSample / 8); }
};

// The header of a file with dataBytes bytes of samples (at most MaxWavDataBytes). A
// file written as it goes is given the header again with its real length when it is
// done.
std::array<std::uint8_t, WavHeaderSize> WavHeader(const TWavFormat& format, std::uint64_t dataBytes);

}  // namespace bandlauf
