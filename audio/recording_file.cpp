// SPDX-License-Identifier: MIT
// The raw recording as a 16-bit PCM mono WAV file, written as it arrives and put in place when done.
#include "audio/recording_file.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace bandlauf {

namespace {

constexpr std::uint16_t FormatPCM = 1;
constexpr std::uint16_t Channels = 1;
constexpr std::uint16_t BytesPerSample = 2;
constexpr std::size_t HeaderSize = 44;
// The two size fields, filled in by Commit.
constexpr std::size_t RiffSizeAt = 4;
constexpr std::size_t DataSizeAt = 40;
// Most sample bytes a WAV file's 32-bit sizes can describe.
constexpr std::uint64_t MaxDataBytes = 0xFFFFFFFFull - HeaderSize;

void PutLE(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::array<std::uint8_t, HeaderSize> Header(std::uint32_t rate) {
  std::array<std::uint8_t, HeaderSize> h{};
  auto tag = [&](std::size_t at, const char (&t)[5]) { std::copy(t, t + 4, h.begin() + static_cast<std::ptrdiff_t>(at)); };
  tag(0, "RIFF");
  tag(8, "WAVE");
  tag(12, "fmt ");
  PutLE(&h[16], 16, 4);  // size of the format chunk
  PutLE(&h[20], FormatPCM, 2);
  PutLE(&h[22], Channels, 2);
  PutLE(&h[24], rate, 4);
  PutLE(&h[28], rate * Channels * BytesPerSample, 4);
  PutLE(&h[32], Channels * BytesPerSample, 2);
  PutLE(&h[34], 8 * BytesPerSample, 2);
  tag(36, "data");
  return h;
}

}  // namespace

TRecordingWav::TRecordingWav(const std::string& target, std::uint32_t rate) : FFile(target) {
  const auto header = Header(rate);
  FFile.Write(header.data(), header.size());
}

void TRecordingWav::Write(const float* samples, std::size_t count) {
  const std::uint64_t room = (MaxDataBytes - FSamples * BytesPerSample) / BytesPerSample;
  if (count > room) {
    FFull = true;
    count = static_cast<std::size_t>(room);
  }
  FBuffer.resize(count * BytesPerSample);
  for (std::size_t i = 0; i < count; ++i) {
    const auto value = static_cast<std::int16_t>(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
    PutLE(&FBuffer[i * BytesPerSample], static_cast<std::uint16_t>(value), BytesPerSample);
  }
  FFile.Write(FBuffer.data(), FBuffer.size());
  FSamples += count;
}

void TRecordingWav::Commit() {
  std::array<std::uint8_t, 4> size{};
  const auto dataBytes = static_cast<std::uint32_t>(FSamples * BytesPerSample);
  PutLE(size.data(), dataBytes + HeaderSize - 8, 4);
  FFile.WriteAt(RiffSizeAt, size.data(), size.size());
  PutLE(size.data(), dataBytes, 4);
  FFile.WriteAt(DataSizeAt, size.data(), size.size());
  FFile.Commit();
}

}  // namespace bandlauf
