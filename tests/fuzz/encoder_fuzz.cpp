// SPDX-License-Identifier: MIT
// Fuzz target: the encoder from the block data on. A timing row and up to three blocks
// come from the input, the sync waves are cut to a few, the volume is changed inside
// buffer hand-overs (where the window's handlers run), and the samples go to memory,
// where they are checked and, for the product rows, read back.
// Input: byte 0 picks the timing row (0-3 a product row, else the wave lengths of
// bytes 4-6); bytes 1-3 the sync waves before the first block, after a block and after
// a block numbered 0xFF; bytes 4-6 the separator, 0-bit and 1-bit wave lengths (0-63);
// byte 7 the starting volume (bits 0-2) and polarity (bit 3); bytes 8-11 the volume set
// at the first four hand-overs (8 and more: none); bytes 12-13 where the first hand-over
// comes; the rest is the image, at most three blocks (a last block cut short included).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "signal/encoder.h"

using namespace bandlauf;

namespace {

// Receives each full buffer and the last, partial one.
class BufferSink {
public:
  virtual ~BufferSink() = default;
  virtual void Take(const std::uint8_t* buf, std::int32_t count) = 0;
};

// ---- Adapters: the only calls into the encoder. ----------------------------------
// One encoder per input, with a sink that forwards its buffers to a BufferSink. The
// first hand-over comes after firstBuffer samples, so that short signals meet one too:
// the run begins with padding samples that the forwarding sink drops.

class TForwardingSink : public TSampleSink {
public:
  TForwardingSink(BufferSink& to, std::int32_t unused) : to_(to), unused_(unused) {}
  bool TakeSamples(const std::uint8_t* buf, std::int32_t count) override {
    if (count > unused_) to_.Take(buf + unused_, count - unused_);  // a signal of no samples is never taken
    unused_ = 0;
    return true;
  }

private:
  BufferSink& to_;
  std::int32_t unused_;  // samples at the front of the first buffer that are not signal
};

void SetVolume(TEncoder& encoder, int position) { encoder.ApplyVolume(position); }

void Encode(TEncoder& encoder, const TTapeTiming& timing, int volume, bool negative, const TKCBinaryFile& image,
            std::int32_t firstBuffer, BufferSink& sink) {
  encoder.ApplyVolume(volume);
  encoder.RestoreLevel(negative);
  const std::int32_t unused = SampleBufSize - firstBuffer;
  TForwardingSink forward(sink, unused);
  encoder.Run(timing, forward, [&](TEncoder& e) {
    for (std::int32_t i = 0; i < unused; ++i) e.EmitSample();
    e.EmitTape(image);
  });
}

std::int8_t EndLevel(const TEncoder& encoder) { return encoder.Amplitude; }

std::int64_t CountedLength(const TKCBinaryFile& image, const TTapeTiming& timing) {
  return TapeSampleCount(image, timing);
}

// ---- Checks ----------------------------------------------------------------------

void Require(bool condition) {
  if (!condition) std::abort();
}

int Magnitude(int position) { return 2 * position * position; }

// The sample values a volume position allows: the level on either side, the zero line
// and the edge steps 1/2, 3/4 and 7/8 of it (truncated toward zero).
using LevelSet = std::array<bool, 256>;
LevelSet Allowed(int position) {
  LevelSet set{};
  const int level = Magnitude(position);
  for (int a : {level, -level})
    for (int v : {0, a / 2, (3 * a) / 4, (7 * a) / 8, a}) set[static_cast<std::size_t>(v + 0x80)] = true;
  return set;
}

// A half wave that a volume change falls into may finish at the old level; after
// it, only the new level's values may appear.
constexpr std::int32_t LongestHalfWave = 32;

class CheckingSink : public BufferSink {
public:
  CheckingSink(TEncoder& encoder, int volume, const std::array<int, 4>& changes, std::int32_t firstBuffer)
      : encoder_(encoder), previous_(Allowed(volume)), current_(previous_), position_(volume), changes_(changes),
        expectedCount_(firstBuffer) {}

  void Take(const std::uint8_t* buf, std::int32_t count) override {
    Require(count > 0 && count <= expectedCount_);
    Require(!partialSeen_);  // only the last buffer may be short
    partialSeen_ = count < expectedCount_;
    expectedCount_ = SampleBufSize;
    for (std::int32_t i = 0; i < count; ++i) {
      const std::size_t v = buf[i];
      Require(current_[v] || (i < LongestHalfWave && previous_[v]));
    }
    samples_ += count;
    if (keep_) kept_.insert(kept_.end(), buf, buf + count);
    if (flushes_ < changes_.size() && changes_[flushes_] < 8) {
      position_ = changes_[flushes_];
      SetVolume(encoder_, position_);
    }
    ++flushes_;
    previous_ = current_;
    current_ = Allowed(position_);
  }

  std::int64_t Samples() const { return samples_; }
  void Keep() { keep_ = true; }
  const std::vector<std::uint8_t>& Kept() const { return kept_; }
  int Position() const { return position_; }

private:
  TEncoder& encoder_;
  LevelSet previous_, current_;
  int position_;
  std::array<int, 4> changes_;
  std::size_t flushes_ = 0;
  std::int32_t expectedCount_;
  bool partialSeen_ = false;
  std::int64_t samples_ = 0;
  bool keep_ = false;
  std::vector<std::uint8_t> kept_;
};

// Reads the signal back as a tape reader would: half waves by their sign (a long one
// starts on the zero line), waves as pairs of half waves, symbols by wave length; then
// the sync waves, every byte with its separator, the check sum of each block and the
// closing wave must be those of the image.
bool ReadsBackAs(const std::vector<std::uint8_t>& samples, const TTapeTiming& timing, const TKCBinaryFile& image) {
  std::vector<std::int32_t> halves;
  int sign = 0;
  for (std::uint8_t b : samples) {
    const int v = b - 0x80;
    const int s = (v > 0) - (v < 0);
    if (halves.empty() || s == 0 || (sign != 0 && s != sign)) halves.push_back(0);
    ++halves.back();
    sign = s;
  }
  if (halves.size() % 2 != 0) return false;
  std::vector<char> symbols;
  for (std::size_t i = 0; i < halves.size(); i += 2) {
    const std::int32_t n = halves[i] + halves[i + 1];
    if (halves[i] != n / 2) return false;
    symbols.push_back(n == timing.OneSamples ? '1' : n == timing.ZeroSamples ? '0' : n == timing.SepSamples ? 'S' : '?');
  }
  std::size_t at = 0;
  auto next = [&]() { return at < symbols.size() ? symbols[at++] : 'E'; };
  auto readByte = [&](std::uint8_t& b) {
    b = 0;
    for (int bit = 0; bit < 8; ++bit) {
      const char c = next();
      if (c != '0' && c != '1') return false;
      if (c == '1') b = static_cast<std::uint8_t>(b | 1 << bit);
    }
    return next() == 'S';
  };
  std::int32_t sync = timing.LeadInWaves;
  for (std::size_t start = 0; start < image.size(); start += BlockSize) {
    for (std::int32_t i = 0; i < sync; ++i)
      if (next() != '1') return false;
    if (next() != 'S') return false;
    std::uint8_t b, sum = 0;
    for (std::size_t i = start; i <= start + BlockDataSize; ++i) {
      if (!readByte(b) || b != (i < image.size() ? image[i] : 0)) return false;
      if (i > start) sum = static_cast<std::uint8_t>(sum + b);
    }
    if (!readByte(b) || b != sum) return false;
    sync = image[start] == LastBlockNumber ? timing.FileGapWaves : timing.BlockGapWaves;
  }
  return next() == '0' && at == symbols.size();
}

// Longest signal one input may give (past the first block).
constexpr std::int64_t MaxSamples = 30000;
constexpr std::size_t MaxBlocks = 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t Fixed = 14;
  std::array<std::uint8_t, Fixed> head{};
  std::copy_n(data, std::min(size, Fixed), head.begin());
  const std::uint8_t* rest = data + std::min(size, Fixed);
  const std::size_t restSize = size - std::min(size, Fixed);

  TTapeTiming timing = head[0] < TapeTimings.size()
                           ? TapeTimings[head[0]]
                           : TTapeTiming{DefaultTiming, "", 0, 0, 0, static_cast<std::uint8_t>(head[4] % 64),
                                         static_cast<std::uint8_t>(head[5] % 64),
                                         static_cast<std::uint8_t>(head[6] % 64)};
  timing.LeadInWaves = head[1] % 5;
  timing.BlockGapWaves = head[2] % 17;
  timing.FileGapWaves = head[3] % 17;
  const int volume = head[7] & 7;
  const bool negative = (head[7] & 8) != 0;
  const std::array<int, 4> changes = {head[8] % 16, head[9] % 16, head[10] % 16, head[11] % 16};

  TKCBinaryFile image(rest, rest + std::min(restSize, MaxBlocks * BlockSize));
  std::int64_t expected = CountedLength(image, timing);
  while (expected > MaxSamples && image.size() > BlockSize) {
    image.resize((static_cast<std::size_t>(BlockCount(image)) - 1) * BlockSize);
    expected = CountedLength(image, timing);
  }

  const auto firstBuffer = static_cast<std::int32_t>(1 + (head[12] | head[13] << 8) % SampleBufSize);

  TEncoder encoder;
  CheckingSink sink(encoder, volume, changes, firstBuffer);
  // The product rows' waves are told apart by length; a silent stretch has no sign.
  const bool readable = head[0] < TapeTimings.size() && volume > 0 &&
                        std::none_of(changes.begin(), changes.end(), [](int c) { return c == 0; });
  if (readable) sink.Keep();
  Encode(encoder, timing, volume, negative, image, firstBuffer, sink);
  if (readable) Require(ReadsBackAs(sink.Kept(), timing, image));
  // Exactly the counted length, and the run ends at the level the volume sets.
  Require(sink.Samples() == expected);
  Require(std::abs(EndLevel(encoder)) == Magnitude(sink.Position()));
  return 0;
}
