// The tape signal encoder. Every sample goes through EmitSample into the run's buffer;
// nothing here allocates.
#include "signal/encoder.h"

#include <algorithm>
#include <bit>

namespace bandlauf {

std::int8_t Amplitude = 32;
std::int8_t VolumeLevel = 32;
std::uint32_t VolumeChanges = 0;
TTapeTiming Timing = TapeTimings[0];

std::uint8_t* SampleBuf = nullptr;
std::int32_t SamplePos = 0;
std::int32_t FlushCount = 0;

void ApplyVolume(int position) {
  const int p = std::clamp(position, 0, 7);
  VolumeLevel = static_cast<std::int8_t>(2 * p * p);
  ++VolumeChanges;
  Amplitude = static_cast<std::int8_t>(Amplitude < 0 ? -VolumeLevel : VolumeLevel);
}

void RestoreLevel(bool negative) {
  Amplitude = static_cast<std::int8_t>(negative ? -VolumeLevel : VolumeLevel);
}

void EmitSample() {
  SampleBuf[SamplePos] = static_cast<std::uint8_t>(Amplitude + 0x80);
  if (++SamplePos >= SampleBufSize) {
    FlushSamples();
    SamplePos = 0;
  }
}

namespace {

void EmitSamples(std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) EmitSample();
}

// Byte i of the image; a last block cut short reads as zero bytes past the end.
std::uint8_t ImageByte(const TKCBinaryFile& image, std::size_t i) {
  return i < image.size() ? image[i] : 0;
}

}  // namespace

void EmitHalfWave(std::int32_t n) {
  if (n < 4) {
    // Short form: the level jumps to the other side at once.
    Amplitude = static_cast<std::int8_t>(-Amplitude);
    EmitSamples(n);
    return;
  }
  // Long form: zero line, then 1/2, 3/4 and 7/8 of the new level (each truncated
  // toward zero), then the plateau.
  const std::uint32_t changes = VolumeChanges;
  const std::int16_t a = static_cast<std::int16_t>(-Amplitude);
  Amplitude = 0;
  EmitSample();
  Amplitude = static_cast<std::int8_t>(a / 2);
  EmitSample();
  Amplitude = static_cast<std::int8_t>((3 * a) / 4);
  EmitSample();
  Amplitude = static_cast<std::int8_t>((7 * a) / 8);
  EmitSample();
  Amplitude = static_cast<std::int8_t>(a);
  // A volume change between the edge samples was overwritten just now; the plateau
  // keeps the level the edges led up to, and the change holds from the next half wave.
  const bool changedOnEdge = VolumeChanges != changes;
  EmitSamples(n - 4);
  if (changedOnEdge) RestoreLevel(Amplitude < 0);
}

void EmitWave(std::int32_t n) {
  const std::int32_t h = n / 2;
  EmitHalfWave(h);
  EmitHalfWave(n - h);
}

void EmitByte(std::uint8_t b) {
  for (int bit = 0; bit < 8; ++bit) EmitWave((b >> bit) & 1 ? Timing.OneSamples : Timing.ZeroSamples);
  EmitWave(Timing.SepSamples);
}

void EmitBlock(const TKCBinaryFile& image, std::int32_t offset, std::int32_t leadIn) {
  for (std::int32_t i = 0; i < leadIn; ++i) EmitWave(Timing.OneSamples);
  EmitWave(Timing.SepSamples);
  const auto start = static_cast<std::size_t>(offset);
  EmitByte(ImageByte(image, start));
  std::uint8_t sum = 0;  // over the data bytes only, not the block number
  for (std::size_t i = start + 1; i <= start + BlockDataSize; ++i) {
    const std::uint8_t b = ImageByte(image, i);
    EmitByte(b);
    sum = static_cast<std::uint8_t>(sum + b);
  }
  EmitByte(sum);
}

void EmitTape(const TKCBinaryFile& image) {
  FlushCount = 0;
  std::int32_t lead = Timing.LeadInWaves;
  const std::int32_t blocks = BlockCount(image);
  for (std::int32_t i = 0; i < blocks; ++i) {
    const std::int32_t offset = i * BlockSize;
    EmitBlock(image, offset, lead);
    // The gap before the next block follows this block's number: 0xFF ends a file.
    lead = image[static_cast<std::size_t>(offset)] == 0xFF ? Timing.FileGapWaves : Timing.BlockGapWaves;
  }
  EmitWave(Timing.ZeroSamples);  // the closing wave
}

std::int64_t TapeSampleCount(const TKCBinaryFile& image, const TTapeTiming& timing,
                             std::vector<std::int64_t>* blockStarts) {
  const std::int64_t zero = timing.ZeroSamples;
  const std::int64_t one = timing.OneSamples;
  const std::int64_t sep = timing.SepSamples;
  auto byteSamples = [&](std::uint8_t b) {
    const int ones = std::popcount(b);
    return ones * one + (8 - ones) * zero + sep;
  };
  std::int64_t total = 0;
  std::int64_t lead = timing.LeadInWaves;
  if (blockStarts) blockStarts->clear();
  for (std::size_t start = 0; start < image.size(); start += BlockSize) {
    if (blockStarts) blockStarts->push_back(total);
    total += std::max<std::int64_t>(lead, 0) * one + sep + byteSamples(ImageByte(image, start));
    std::uint8_t sum = 0;
    for (std::size_t i = start + 1; i <= start + BlockDataSize; ++i) {
      const std::uint8_t b = ImageByte(image, i);
      total += byteSamples(b);
      sum = static_cast<std::uint8_t>(sum + b);
    }
    total += byteSamples(sum);
    lead = image[start] == 0xFF ? timing.FileGapWaves : timing.BlockGapWaves;
  }
  return total + zero;
}

}  // namespace bandlauf
