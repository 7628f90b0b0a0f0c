// SPDX-License-Identifier: MIT
// The lower layers of the reader on their own: half waves from a conditioned signal,
// wave kinds from lengths.
#include <gtest/gtest.h>

#include <cmath>

#include "decode/half_waves.h"
#include "decode/wave_classes.h"
#include "tests/decode/damage.h"

using namespace bandlauf;

namespace {

TEST(WaveClassifier, EveryKindOfEveryTimingWithinTheSpeedError) {
  for (const TTapeTiming& t : TapeTimings) {
    const TWaveClassifier c(t);
    const struct {
      std::uint8_t Samples;
      TWaveKind Kind;
    } kinds[] = {{t.ZeroSamples, TWaveKind::wkZero}, {t.OneSamples, TWaveKind::wkOne}, {t.SepSamples, TWaveKind::wkSep}};
    for (const auto& k : kinds) {
      // The sync wave is tracked, so only the wave's own deviation counts: per-wave
      // jitter of several per cent.
      for (double dev : {0.9, 1.0, 1.1}) {
        const TWaveClass wc = c.KindOfWave(dev * k.Samples / t.OneSamples);
        EXPECT_EQ(wc.Kind, k.Kind) << int{k.Samples} << " at " << dev;
        EXPECT_GT(wc.Margin, dev == 1.0 ? 0.99f : 0.5f) << int{k.Samples} << " at " << dev;
      }
    }
    EXPECT_EQ(c.KindOfWave(0.1).Kind, TWaveKind::wkInvalid);
    EXPECT_EQ(c.KindOfWave(5).Kind, TWaveKind::wkInvalid);
    // Halfway between two kinds nothing is sure.
    EXPECT_LT(c.KindOfWave(std::sqrt(static_cast<double>(t.ZeroSamples) / t.OneSamples)).Margin, 0.01f);
  }
}

// A square wave of alternating half-wave lengths at several levels, offsets, polarities
// and rates: the detector's half waves have the lengths it was made with.
TEST(HalfWaveDetector, HalfWavesOfASquareWaveAtAnyLevelOffsetAndPolarity) {
  const struct {
    double Rate, Level, Offset;
  } cases[] = {{22050, 0.5, 0}, {22050, -0.01, 0.2}, {44100, 1.0, -0.2}, {8000, 0.2, 0.1}, {192000, -0.3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Rate);
    // Half waves of 0.25, 0.5 and 0.9 ms in a pattern.
    const double lengths[] = {0.25e-3, 0.25e-3, 0.5e-3, 0.5e-3, 0.9e-3, 0.9e-3, 0.5e-3, 0.5e-3};
    damage::TSignal x;
    double t = 0;
    int side = 1;
    std::vector<double> edges;
    for (int rep = 0; rep < 200; ++rep)
      for (double len : lengths) {
        const double end = t + len;
        while (static_cast<double>(x.size()) < end * c.Rate) x.push_back(static_cast<float>(c.Offset + side * c.Level));
        edges.push_back(static_cast<double>(x.size()));  // the edge falls on a sample
        t = end;
        side = -side;
      }
    THalfWaveDetector detector(c.Rate);
    std::vector<THalfWave> halves;
    detector.Push(x.data(), x.size(), halves);
    ASSERT_GT(halves.size(), 1000u);
    // After the filter has settled, every half wave has its length within a small part
    // of a sample (the edges fall between samples).
    int checked = 0;
    for (std::size_t i = 200; i + 1 < halves.size(); ++i) {
      // The edge nearest to where the half wave ends.
      auto it = std::lower_bound(edges.begin(), edges.end(), halves[i].End);
      if (it == edges.end() || (it != edges.begin() && halves[i].End - *(it - 1) < *it - halves[i].End)) --it;
      ASSERT_NE(it, edges.begin());
      const double want = *it - *(it - 1);
      EXPECT_NEAR(halves[i].Length, want, 0.05 * want + 0.35) << i;
      ++checked;
    }
    EXPECT_GT(checked, 1000);
  }
}

}  // namespace
