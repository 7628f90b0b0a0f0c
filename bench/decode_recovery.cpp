// SPDX-License-Identifier: MIT
// Share of blocks the reader recovers (good and exact) as white noise rises and as the
// speed error grows, for both wave lengths at 44.1 kHz, also behind a deck's band
// (second-order high-pass at 200 Hz, low-pass at 4.5 kHz): prints Markdown tables.
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "tests/decode/decode_test_util.h"

using namespace bandlauf;

namespace {

constexpr double Rate = 44100;
constexpr int Blocks = 40;

struct TSample {
  TTimingId Timing = TTimingId::tiZ9001;
  TKCBinaryFile Image;
  std::vector<std::uint8_t> Samples;  // the encoder's, at 22050 Hz
  damage::TSignal Signal;             // the same as floats
  std::vector<double> Middles;        // seconds: the middle of each block's bytes
};

TSample MakeTape(TTimingId timing) {
  std::vector<std::uint8_t> numbers;
  for (int i = 0; i < Blocks; ++i) numbers.push_back(static_cast<std::uint8_t>(i + 3));
  TSample t;
  t.Timing = timing;
  t.Image = TestImage(numbers, 3);
  t.Samples = EncodeAt(t.Image, timing, 4);
  t.Signal = damage::ToFloat(t.Samples);
  const TTapeTiming& tt = TimingOf(timing);
  std::vector<std::int64_t> starts;
  TapeSampleCount(t.Image, tt, &starts);
  starts.push_back(static_cast<std::int64_t>(t.Samples.size()));
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
    const std::int64_t sync = (k == 0 ? tt.LeadInWaves : tt.BlockGapWaves) * std::int64_t{tt.OneSamples};
    t.Middles.push_back(static_cast<double>(starts[k] + sync + starts[k + 1]) / 2 / SampleRate);
  }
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

// Each damage with its strength, for both wave lengths, as one table row each.
void Curve(const char* title, const std::vector<std::pair<std::string, std::function<damage::TSignal(const TSample&)>>>& rows,
           const TSample (&tapes)[2]) {
  std::printf("\n| %s | Z9001 | Z9001-Turbo (2x) |\n|---|---|---|\n", title);
  for (const auto& [label, make] : rows) {
    std::printf("| %s |", label.c_str());
    for (const TSample& t : tapes) std::printf(" %.0f %% |", Recovered(t, make(t)));
    std::printf("\n");
  }
}

// The worn-tape curves: a soft dropout inside every block (depth and length), the
// 0-bit wave under an azimuth null, lopsided halves, hum with harmonics.
void WornTapeCurves(const TSample (&tapes)[2]) {
  std::vector<std::pair<std::string, std::function<damage::TSignal(const TSample&)>>> rows;
  for (const double ms : {5.0, 30.0, 80.0})
    for (const double db : {20.0, 25.0, 30.0, 35.0})
      rows.push_back({std::to_string(static_cast<int>(db)) + " dB, " + std::to_string(static_cast<int>(ms)) + " ms",
                      [=](const TSample& t) {
                        auto x = damage::Resample(t.Signal, SampleRate, Rate);
                        for (double at : t.Middles) x = damage::Dropout(std::move(x), Rate, at, ms, db);
                        return x;
                      }});
  Curve("dropout in every block", rows, tapes);
  rows.clear();
  for (const double db : {6.0, 9.0, 12.0, 15.0, 18.0, 21.0})
    rows.push_back({"0-bit " + std::to_string(static_cast<int>(db)) + " dB under", [=](const TSample& t) {
                      const TTapeTiming& tt = TimingOf(t.Timing);
                      const double zeroHz = SampleRate / tt.ZeroSamples, oneHz = SampleRate / tt.OneSamples;
                      const auto delay = static_cast<std::size_t>(std::lround(Rate / zeroHz / 2));  // a null at the 0-bit's frequency
                      return damage::Azimuth(damage::Resample(t.Signal, SampleRate, Rate), delay, Rate, oneHz, zeroHz, db);
                    }});
  Curve("azimuth null", rows, tapes);
  rows.clear();
  for (const double share : {0.5, 0.45, 0.4, 0.35})
    rows.push_back({std::to_string(static_cast<int>(std::lround(share * 100))) + " : " +
                        std::to_string(static_cast<int>(std::lround((1 - share) * 100))),
                    [=](const TSample& t) {
                      return damage::BandPass(damage::Lopsided(t.Samples, SampleRate, Rate, share), Rate, 0, 6000);
                    }});
  Curve("halves", rows, tapes);
  rows.clear();
  for (const double db : {-12.0, -6.0, 0.0, 6.0})
    rows.push_back({"hum " + std::to_string(static_cast<int>(db)) + " dB", [=](const TSample& t) {
                      return damage::Hum(damage::Resample(t.Signal, SampleRate, Rate), Rate, db);
                    }});
  Curve("50/150/250 Hz hum against the signal's RMS", rows, tapes);
}

int main() {
  const TSample tapes[] = {MakeTape(TTimingId::tiZ9001), MakeTape(TTimingId::tiTurbo)};
  WornTapeCurves(tapes);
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
