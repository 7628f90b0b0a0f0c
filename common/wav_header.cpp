// SPDX-License-Identifier: MIT
// The WAV header's fields, in the order of the file.
#include "common/wav_header.h"

namespace bandlauf {

namespace {

constexpr std::uint16_t FormatPCM = 1;
constexpr std::uint32_t FormatChunkSize = 16;
// The bytes of the RIFF chunk before its size field ends ("RIFF" and the size itself).
constexpr std::uint32_t RiffPrefixSize = 8;

}  // namespace

std::array<std::uint8_t, WavHeaderSize> WavHeader(const TWavFormat& format, std::uint64_t dataBytes) {
  std::array<std::uint8_t, WavHeaderSize> h{};
  std::size_t at = 0;
  auto put = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) h[at++] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  auto tag = [&](const char (&t)[5]) {
    for (int i = 0; i < 4; ++i) h[at++] = static_cast<std::uint8_t>(t[i]);
  };
  const auto data = static_cast<std::uint32_t>(dataBytes);
  tag("RIFF");
  put(data + static_cast<std::uint32_t>(WavHeaderSize) - RiffPrefixSize, 4);
  tag("WAVE");
  tag("fmt ");
  put(FormatChunkSize, 4);
  put(FormatPCM, 2);
  put(format.Channels, 2);
  put(format.Rate, 4);
  put(format.Rate * format.BlockAlign(), 4);
  put(format.BlockAlign(), 2);
  put(format.BitsPerSample, 2);
  tag("data");
  put(data, 4);
  return h;
}

}  // namespace bandlauf
