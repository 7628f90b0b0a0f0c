// SPDX-License-Identifier: MIT
// The lower layers of the reader on their own: half waves from a conditioned signal,
// wave kinds from lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "decode/band_filter.h"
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

// A sine through the band filter after it settled, alone or over 50 Hz hum: its gain
// (dB) and its delay (ms).
struct TResponse {
  double GainDb, DelayMs;
};

TResponse ResponseAt(double rate, double hz, bool hum, int every) {
  const auto count = static_cast<std::size_t>(rate);  // one second
  damage::TSignal x(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / rate;
    x[i] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * hz * t) + (hum ? 0.3 * std::sin(2 * std::numbers::pi * 50 * t + 1) : 0));
  }
  TBandFilter filter(rate, 0, every);
  std::vector<float> y;
  std::vector<std::size_t> damaged;
  filter.Process(x.data(), x.size(), y, damaged);
  // The output's sine and cosine parts at hz over the second half second.
  const std::size_t n = y.size();
  EXPECT_EQ(n, (count + static_cast<std::size_t>(every) - 1) / static_cast<std::size_t>(every));
  double s = 0, c = 0;
  for (std::size_t i = n / 2; i < n; ++i) {
    const double ph = 2 * std::numbers::pi * hz * static_cast<double>(i) * every / rate;
    s += y[i] * std::sin(ph);
    c += y[i] * std::cos(ph);
  }
  const double amp = 2 * std::hypot(s, c) / static_cast<double>(n - n / 2);
  double lag = -std::atan2(c, s);  // radians the output lags behind the input
  while (lag < -std::numbers::pi / 2) lag += 2 * std::numbers::pi;
  return {20 * std::log10(amp / 0.4), 1000 * lag / (2 * std::numbers::pi * hz)};
}

// Where there is mains hum, it and its odd harmonics leave the band filter far below
// the signal; where there is none, the signal's own share at those frequencies passes.
// The waves of every timing (separator 565 Hz to the Turbo 0-bit 3675 Hz) pass at their
// level either way, and delayed alike, so that the crossings between waves of different
// kinds stay in place.
TEST(BandFilter, HumFoundAndTakenOutWavesPassAlikeAtEveryRate) {
  const struct {
    double Hz;
    bool Hum;
    double MinDb, MaxDb;
  } rows[] = {{50, false, -400, -30}, {150, true, -400, -30}, {250, true, -400, -30},
              {150, false, -1, 0.5}, {250, false, -1, 0.5},
              {565, true, -1, 0.5}, {1050, true, -0.5, 0.5}, {1100, true, -0.5, 0.5}, {2005, true, -0.5, 0.5}, {3675, true, -1.5, 0.5},
              {565, false, -1, 0.5}, {1050, false, -0.5, 0.5}, {2005, false, -0.5, 0.5}, {3675, false, -1.5, 0.5},
              {12000, false, -400, -12}};
  // Every rate whole and, as the reader conditions them, thinned to 22.05 kHz or more.
  const struct {
    double Rate;
    int Every;
  } rates[] = {{8000, 1}, {22050, 1}, {44100, 1}, {44100, 2}, {48000, 2}, {96000, 4}, {192000, 1}, {192000, 8}};
  for (const auto [rate, every] : rates)
    for (bool hum : {false, true}) {
      double first = 0;
      bool any = false;
      for (const auto& r : rows) {
        if (r.Hz >= 0.45 * rate / every || r.Hum != hum) continue;
        SCOPED_TRACE(testing::Message() << rate << " Hz rate, every " << every << ", " << r.Hz << " Hz" << (hum ? " over hum" : ""));
        const TResponse got = ResponseAt(rate, r.Hz, r.Hum, every);
        EXPECT_GE(got.GainDb, r.MinDb);
        EXPECT_LE(got.GainDb, r.MaxDb);
        if (r.Hz >= 565 && r.Hz <= 2005) {
          // From the separator to the 0-bit: delayed alike within 0.08 ms (under 10 % of
          // the separator's half wave).
          if (!any) first = got.DelayMs;
          any = true;
          EXPECT_NEAR(got.DelayMs, first, 0.08);
        }
      }
    }
}

// A filter started anywhere in a recording comes to the very state of one pass from its
// start (what lets a piece be read on its own): within 2.4 s plus a slice, with and
// without hum, and where hum comes and goes so that the notches go in and out.
TEST(BandFilter, StartedAnywhereComesToTheStateOfOnePass) {
  const struct {
    double Rate;
    double HumDb;       // hum under the noise's level; none above 100
    double HumPeriod;   // hum on and off every so many seconds; 0: always on
    double StartSeconds;
    int Every;          // the samples kept
  } cases[] = {{22050, 200, 0, 3.1, 1}, {44100, 6, 0, 5.3, 1}, {48000, 6, 1.3, 7.7, 2}, {8000, 3, 0.7, 2.05, 1},
               {192000, 6, 0, 4.0, 8}, {44100, 6, 1.7, 0.4, 2}, {44100, 200, 0, 3.3, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Rate << " Hz, hum " << c.HumDb << " dB every " << c.HumPeriod << " s from "
                                    << c.StartSeconds << " s, every " << c.Every);
    // Waves of a 1 and a 0 bit (1050 and 2005 Hz) alternating every 2 ms, with noise.
    damage::TSignal x(static_cast<std::size_t>(12 * c.Rate));
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double t = static_cast<double>(i) / c.Rate;
      x[i] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * (std::fmod(t, 0.004) < 0.002 ? 1050 : 2005) * t));
    }
    x = damage::Noise(std::move(x), 20, 3);
    if (c.HumDb < 100) {
      const damage::TSignal hummed = damage::Hum(x, c.Rate, -c.HumDb);
      for (std::size_t i = 0; i < x.size(); ++i)
        if (c.HumPeriod <= 0 || static_cast<std::int64_t>(static_cast<double>(i) / c.Rate / c.HumPeriod) % 2 == 0)
          x[i] = hummed[i];
    }
    // A start that is no multiple of Every: the piece keeps the same samples all the same.
    const auto start = static_cast<std::size_t>(c.StartSeconds * c.Rate) | 1;
    TBandFilter one(c.Rate, 0, c.Every), piece(c.Rate, static_cast<std::int64_t>(start), c.Every);
    std::vector<float> a, b;
    std::vector<std::size_t> damaged;
    one.Process(x.data(), start, a, damaged);
    constexpr std::size_t Slice = 8192;
    const auto settled = start + static_cast<std::size_t>(2.4 * c.Rate) + Slice;
    std::size_t pos = start;
    bool equal = false;
    for (; pos + 2 * Slice <= x.size() && !equal; pos += Slice) {
      one.Process(x.data() + pos, Slice, a, damaged);
      piece.Process(x.data() + pos, Slice, b, damaged);
      equal = one == piece;
    }
    ASSERT_TRUE(equal);
    EXPECT_LE(pos, settled);
    // From then on the same output, bit for bit.
    one.Process(x.data() + pos, x.size() - pos, a, damaged);
    piece.Process(x.data() + pos, x.size() - pos, b, damaged);
    EXPECT_EQ(a, b);
  }
}

// A sample that is no number is marked where it falls, and the filter goes on from the
// sample before it as if nothing had happened.
TEST(BandFilter, SamplesThatAreNoNumberAreMarkedAndBridged) {
  damage::TSignal x(400);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(0.3 * std::sin(static_cast<double>(i) * 0.3));
  damage::TSignal broken = x;
  broken[100] = std::numeric_limits<float>::quiet_NaN();
  broken[250] = std::numeric_limits<float>::infinity();
  std::vector<float> a, b;
  std::vector<std::size_t> damagedA, damagedB;
  TBandFilter(22050).Process(x.data(), x.size(), a, damagedA);
  TBandFilter filter(22050);
  // In two slices: the indices count from each slice's start.
  filter.Process(broken.data(), 200, b, damagedB);
  EXPECT_EQ(damagedB, std::vector<std::size_t>{100});
  std::vector<float> rest;
  damagedB.clear();
  filter.Process(broken.data() + 200, 200, rest, damagedB);
  EXPECT_EQ(damagedB, std::vector<std::size_t>{50});
  b.insert(b.end(), rest.begin(), rest.end());
  for (std::size_t i = 0; i < b.size(); ++i) {
    ASSERT_TRUE(std::isfinite(b[i])) << i;
    EXPECT_NEAR(b[i], a[i], 0.1) << i;
  }
  EXPECT_NEAR(b[399], a[399], 0.02);

  // Kept are every third sample: a damaged sample marks the one kept at or after it, in
  // the next slice where it came after the last one kept.
  TBandFilter thinned(66150, 0, 3);
  std::vector<float> kept;
  damagedB.clear();
  broken[200] = std::numeric_limits<float>::quiet_NaN();  // after 199, the last kept of 0..200
  thinned.Process(broken.data(), 201, kept, damagedB);
  EXPECT_EQ(kept.size(), 67u);
  EXPECT_EQ(damagedB, std::vector<std::size_t>{34});  // 100 marks 102
  damagedB.clear();
  thinned.Process(broken.data() + 201, 199, kept, damagedB);
  EXPECT_EQ(kept.size(), 67u);                             // 201, 204, ..., 399
  EXPECT_EQ(damagedB, (std::vector<std::size_t>{0, 17}));  // 200 marks 201, 250 marks 252
}

// With DC kept, an offset and the waves on it pass as they are; the conditioned samples
// lose the offset within a fraction of a second.
TEST(BandFilter, WithDcKeptTheOffsetStays) {
  damage::TSignal x(22050);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(0.2 + 0.3 * std::sin(static_cast<double>(i) * 0.3));
  TBandFilter filter(44100, 0, 2);
  std::vector<float> out, withDc;
  std::vector<std::size_t> damaged;
  filter.Process(x.data(), x.size(), out, damaged, &withDc);
  ASSERT_EQ(withDc.size(), out.size());
  double meanOut = 0, meanDc = 0;
  for (std::size_t i = withDc.size() / 2; i < withDc.size(); ++i) {
    meanOut += out[i];
    meanDc += withDc[i];
  }
  meanOut /= static_cast<double>(withDc.size() - withDc.size() / 2);
  meanDc /= static_cast<double>(withDc.size() - withDc.size() / 2);
  EXPECT_NEAR(meanOut, 0, 0.002);
  EXPECT_NEAR(meanDc, 0.2, 0.002);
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
    TBandFilter filter(c.Rate);
    std::vector<float> y;
    std::vector<std::size_t> damaged;
    filter.Process(x.data(), x.size(), y, damaged);
    THalfWaveDetector detector(c.Rate);
    std::vector<THalfWave> halves;
    detector.Push(y.data(), y.size(), damaged, halves);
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
