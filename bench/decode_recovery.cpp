// SPDX-License-Identifier: MIT
// Share of blocks the reader recovers (good and exact) as white noise rises and as the
// speed error grows, for both wave lengths at 44.1 kHz, also behind a deck's band
// (second-order high-pass at 200 Hz, low-pass at 4.5 kHz): prints Markdown tables.
#include <cstdio>

#include "tests/decode/decode_test_util.h"

using namespace bandlauf;

namespace {

constexpr double Rate = 44100;
constexpr int Blocks = 40;

struct TSample {
  TKCBinaryFile Image;
  damage::TSignal Signal;  // at 22050 Hz
};

TSample MakeTape(TTimingId timing) {
  std::vector<std::uint8_t> numbers;
  for (int i = 0; i < Blocks; ++i) numbers.push_back(static_cast<std::uint8_t>(i + 3));
  TSample t;
  t.Image = TestImage(numbers, 3);
  t.Signal = damage::ToFloat(EncodeAt(t.Image, timing, 4));
  return t;
}

double Recovered(const TSample& t, const damage::TSignal& x) {
  int good = 0;
  for (const TReadBlock& b : ReadAll(x, Rate)) {
    const std::size_t i = static_cast<std::size_t>(b.Number() - 3);
    if (b.Good() && i < Blocks && std::equal(b.Bytes.begin(), b.Bytes.end(), t.Image.begin() + static_cast<std::ptrdiff_t>(i * BlockSize)))
      ++good;
  }
  return 100.0 * good / Blocks;
}

}  // namespace

int main() {
  const TSample tapes[] = {MakeTape(TTimingId::tiZ9001), MakeTape(TTimingId::tiTurbo)};
  std::printf("| wideband SNR | Z9001 | Z9001-Turbo (2x) | Z9001, deck band | Z9001-Turbo (2x), deck band |\n");
  std::printf("|---|---|---|---|---|\n");
  for (int snr = 20; snr >= 0; snr -= 2) {
    std::printf("| %d dB |", snr);
    for (bool deck : {false, true})
      for (const TSample& t : tapes) {
        auto x = damage::Resample(t.Signal, SampleRate, Rate);
        if (deck) x = damage::BandPass(std::move(x), Rate, 200, 4500);
        std::printf(" %.0f %% |", Recovered(t, damage::Noise(std::move(x), snr, 17)));
      }
    std::printf("\n");
  }
  std::printf("\n| speed | Z9001 | Z9001-Turbo (2x) |\n|---|---|---|\n");
  for (int pct = 76; pct <= 124; pct += 4) {
    std::printf("| %.2f |", pct / 100.0);
    for (const TSample& t : tapes) std::printf(" %.0f %% |", Recovered(t, damage::Resample(t.Signal, SampleRate, Rate, pct / 100.0)));
    std::printf("\n");
  }
}
