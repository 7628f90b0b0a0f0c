// The tape signal encoder: half wave -> wave -> byte -> block -> tape, one sample at a
// time into the sample buffer of the current output run.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tape/tape_image.h"

namespace bandlauf {

// One signal timing.
struct TTapeTiming {
  std::int32_t LeadInWaves;    // sync waves before the first block
  std::int32_t BlockGapWaves;  // before a block that follows one not numbered 0xFF
  std::int32_t FileGapWaves;   // before a block that follows one numbered 0xFF
  std::uint8_t SepSamples;     // one separator wave
  std::uint8_t ZeroSamples;    // one 0-bit wave and the closing wave
  std::uint8_t OneSamples;     // one 1-bit wave and one sync wave
};

inline constexpr std::array<TTapeTiming, 4> TapeTimings = {{
    {6000, 160, 5296, 39, 11, 21},
    {6000, 160, 5296, 20, 6, 11},
    {2048, 160, 416, 39, 11, 21},
    {6000, 928, 5296, 39, 11, 21},
}};

// The item texts of the timing list, in the order of TapeTimings.
inline constexpr std::array<const char*, 4> TapeTimingNames = {
    "Z9001", "Z9001-Turbo (2x)", "Z9001 fastsync", "Z9001 slowsync (LIST)"};

inline constexpr std::int32_t SampleRate = 22050;
inline constexpr std::int32_t SampleBufSize = 22050;  // one second of signal

// The signed level; its sign is the polarity of the half wave being produced.
extern std::int8_t Amplitude;
// The magnitude the volume control set last (2*p*p), and how many times it was set: a
// half wave notices a change that falls between its edge samples.
extern std::int8_t VolumeLevel;
extern std::uint32_t VolumeChanges;
// The timing row of the current run.
extern TTapeTiming Timing;

// Run state (the buffer belongs to the current output run).
extern std::uint8_t* SampleBuf;
extern std::int32_t SamplePos;
extern std::int32_t FlushCount;

// Hands the first SamplePos bytes of SampleBuf to the sink of the current run (defined
// by the output run). Does not reset SamplePos.
void FlushSamples();

// The volume rule: position 0..7 sets the magnitude 2*p*p and keeps the sign.
void ApplyVolume(int position);
// Puts Amplitude at the level the volume control set, on the given side. A run that
// ends in the middle of a half wave would otherwise leave an edge value behind.
void RestoreLevel(bool negative);

void EmitSample();
void EmitHalfWave(std::int32_t n);
void EmitWave(std::int32_t n);
void EmitByte(std::uint8_t b);
void EmitBlock(const TKCBinaryFile& image, std::int32_t offset, std::int32_t leadIn);
void EmitTape(const TKCBinaryFile& image);

// Number of samples EmitTape produces for image with the given timing. With
// blockStarts, also the sample at which each block's sync waves begin.
std::int64_t TapeSampleCount(const TKCBinaryFile& image, const TTapeTiming& timing,
                             std::vector<std::int64_t>* blockStarts = nullptr);

}  // namespace bandlauf
