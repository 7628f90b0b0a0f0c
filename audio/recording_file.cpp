// SPDX-License-Identifier: MIT
// The raw recording as a 16-bit PCM mono WAV file, written as it arrives and put in place when done.
#include "audio/recording_file.h"

#include <algorithm>
#include <cmath>

namespace bandlauf {

namespace {

constexpr std::uint16_t BytesPerSample = 2;
// 16-bit PCM, one channel.
constexpr TWavFormat Format(std::uint32_t rate) { return {rate, 1, 8 * BytesPerSample}; }

void PutLE(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

TRecordingWav::TRecordingWav(const std::string& target, std::uint32_t rate) : FFile(target), FRate(rate) {
  const auto header = WavHeader(Format(rate), 0);
  FFile.Write(header.data(), header.size());
}

void TRecordingWav::Write(const float* samples, std::size_t count) {
  const std::uint64_t room = (MaxWavDataBytes - FSamples * BytesPerSample) / BytesPerSample;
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
  const auto header = WavHeader(Format(FRate), FSamples * BytesPerSample);
  FFile.WriteAt(0, header.data(), header.size());
  FFile.Commit();
}

}  // namespace bandlauf
