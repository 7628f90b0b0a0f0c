// SPDX-License-Identifier: MIT
// The tape signal encoder. Every sample goes into the run's buffer; a plateau is filled
// in one step up to the end of the buffer, since the level can only change while the
// sink holds the buffer.
#include "signal/encoder.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "common/errors.h"

namespace bandlauf {

namespace {

// Thrown through the emitters when the sink ends the run.
struct TRunEnded {};

// Byte i of the image; a last block cut short reads as zero bytes past the end.
std::uint8_t ImageByte(const TKCBinaryFile& image, std::size_t i) {
  return i < image.size() ? image[i] : 0;
}

// Counts what a run would hand over, and where each block begins; ends the walk once
// more than limit samples have been counted.
class TCountingSink : public TSampleSink {
public:
  TCountingSink(std::vector<std::int64_t>* blockStarts, std::int64_t limit)
      : FBlockStarts(blockStarts), FLimit(limit) {}
  bool TakeSamples(const std::uint8_t*, std::int32_t count) override {
    FSamples += count;
    return FSamples <= FLimit;
  }
  bool WantsSamples() const override { return false; }
  void BlockBegins(std::int32_t, std::int64_t sample) override {
    if (FBlockStarts) FBlockStarts->push_back(sample);
  }
  std::int64_t Samples() const { return FSamples; }

private:
  std::vector<std::int64_t>* FBlockStarts;
  std::int64_t FLimit;
  std::int64_t FSamples = 0;
};

}  // namespace

void TEncoder::ApplyVolume(int position) {
  FVolumeLevel = VolumeMagnitude(std::clamp(position, VolumeMin, VolumeMax));
  ++FVolumeChanges;
  Amplitude = static_cast<std::int8_t>(Amplitude < 0 ? -FVolumeLevel : FVolumeLevel);
}

void TEncoder::RestoreLevel(bool negative) {
  Amplitude = static_cast<std::int8_t>(negative ? -FVolumeLevel : FVolumeLevel);
}

bool TEncoder::Run(const TTapeTiming& timing, TSampleSink& sink, const std::function<void(TEncoder&)>& emit) {
  // A second run while one waits in its sink would take over its buffer.
  if (FSink) throw Exception("Die Ausgabe läuft bereits");
  struct TRelease {
    TEncoder& e;
    ~TRelease() {
      e.FSink = nullptr;
      e.SampleBuf = nullptr;
      e.FBuffer.reset();
    }
  } release{*this};
  FSink = &sink;
  if (sink.WantsSamples()) {
    FBuffer.reset(new std::uint8_t[SampleBufSize]);
    SampleBuf = FBuffer.get();
  }
  SamplePos = 0;
  FSamplesHandedOver = 0;
  FFlushCount = 0;
  FTiming = timing;
  try {
    emit(*this);
    if (SamplePos > 0) HandOverBuffer();  // the last, partial buffer
  } catch (const TRunEnded&) {
    return false;
  }
  return true;
}

void TEncoder::HandOverBuffer() {
  const bool taken = FSink->TakeSamples(SampleBuf, SamplePos);
  FSamplesHandedOver += SamplePos;
  SamplePos = 0;
  if (!taken) throw TRunEnded{};
  ++FFlushCount;
}

void TEncoder::EmitSample() {
  if (SampleBuf) SampleBuf[SamplePos] = static_cast<std::uint8_t>(Amplitude + 0x80);
  if (++SamplePos >= SampleBufSize) HandOverBuffer();
}

void TEncoder::EmitPlateau(std::int64_t n) {
  while (n > 0) {
    const auto k = static_cast<std::int32_t>(std::min<std::int64_t>(n, SampleBufSize - SamplePos));
    if (SampleBuf) std::memset(SampleBuf + SamplePos, static_cast<std::uint8_t>(Amplitude + 0x80), static_cast<std::size_t>(k));
    SamplePos += k;
    n -= k;
    if (SamplePos >= SampleBufSize) HandOverBuffer();
  }
}

void TEncoder::EmitHalfWave(std::int32_t n) {
  if (n < 4) {
    // Short form: the level jumps to the other side at once.
    Amplitude = static_cast<std::int8_t>(-Amplitude);
    EmitPlateau(n);
    return;
  }
  // Long form: zero line, then 1/2, 3/4 and 7/8 of the new level (each truncated
  // toward zero), then the plateau.
  const std::uint32_t changes = FVolumeChanges;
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
  const bool changedOnEdge = FVolumeChanges != changes;
  EmitPlateau(n - 4);
  if (changedOnEdge) RestoreLevel(Amplitude < 0);
}

const TEncoder::TWaveShape& TEncoder::WaveShape(std::int32_t n) {
  for (const TWaveShape& shape : FShapes)
    if (shape.Valid && shape.Length == n && shape.From == Amplitude) return shape;
  TWaveShape& shape = FShapes[FNextShape];
  FNextShape = (FNextShape + 1) % FShapes.size();
  // The half-wave emitters write the wave into the shape: it is shorter than a buffer,
  // so no hand-over happens on the way.
  std::uint8_t* const buf = SampleBuf;
  const std::int32_t pos = SamplePos;
  shape.From = Amplitude;
  SampleBuf = shape.Samples.data();
  SamplePos = 0;
  const std::int32_t h = n / 2;
  EmitHalfWave(h);
  EmitHalfWave(n - h);
  shape.To = Amplitude;
  shape.Length = static_cast<std::uint8_t>(n);
  shape.Valid = true;
  SampleBuf = buf;
  SamplePos = pos;
  Amplitude = shape.From;
  return shape;
}

void TEncoder::EmitWave(std::int32_t n) {
  if (SampleBufSize - SamplePos > n) {
    // The buffer does not fill up inside this wave, so nothing can change the level.
    if (SampleBuf) {  // a count needs only the length
      const TWaveShape& shape = WaveShape(n);
      std::memcpy(SampleBuf + SamplePos, shape.Samples.data(), static_cast<std::size_t>(n));
      Amplitude = shape.To;
    }
    SamplePos += n;
    return;
  }
  if (!SampleBuf) {
    EmitPlateau(n);
    return;
  }
  const std::int32_t h = n / 2;
  EmitHalfWave(h);
  EmitHalfWave(n - h);
}

void TEncoder::EmitByte(std::uint8_t b) {
  for (int bit = 0; bit < 8; ++bit) EmitWave((b >> bit) & 1 ? FTiming.OneSamples : FTiming.ZeroSamples);
  EmitWave(FTiming.SepSamples);
}

void TEncoder::EmitBlock(const TKCBinaryFile& image, std::int32_t offset, std::int32_t leadIn) {
  if (SampleBuf) {
    for (std::int32_t i = 0; i < leadIn; ++i) EmitWave(FTiming.OneSamples);
  } else if (leadIn > 0) {
    EmitPlateau(std::int64_t{leadIn} * FTiming.OneSamples);  // a count needs only the length
  }
  EmitWave(FTiming.SepSamples);
  const auto start = static_cast<std::size_t>(offset);
  EmitByte(ImageByte(image, start));
  for (std::size_t i = start + 1; i <= start + BlockDataSize; ++i) EmitByte(ImageByte(image, i));
  EmitByte(BlockSum(std::span(image).subspan(std::min(image.size(), start + TBlockLayout::Data.Offset))));
}

void TEncoder::EmitTape(const TKCBinaryFile& image) {
  FFlushCount = 0;
  const std::int32_t blocks = BlockCount(image);
  for (std::int32_t i = 0; i < blocks; ++i) {
    FSink->BlockBegins(i, FSamplesHandedOver + SamplePos);
    EmitBlock(image, i * BlockSize, SyncWavesBefore(FTiming, image, static_cast<std::size_t>(i)));
  }
  EmitWave(FTiming.ZeroSamples);  // the closing wave
}

std::int64_t TapeSampleCount(const TKCBinaryFile& image, const TTapeTiming& timing,
                             std::vector<std::int64_t>* blockStarts, std::int64_t limit) {
  if (blockStarts) blockStarts->clear();
  TCountingSink sink(blockStarts, limit);
  TEncoder counter;
  counter.Run(timing, sink, [&](TEncoder& e) { e.EmitTape(image); });
  return sink.Samples();
}

}  // namespace bandlauf
