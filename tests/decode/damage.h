// SPDX-License-Identifier: MIT
// Damage for test signals: what a cassette, a deck and a sound card do to the encoder's
// samples, each a small function on a float signal (range -1 to 1) with a fixed seed.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

namespace bandlauf::damage {

using TSignal = std::vector<float>;

// The encoder's 8-bit unsigned samples as floats.
inline TSignal ToFloat(const std::vector<std::uint8_t>& s) {
  TSignal x(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) x[i] = (static_cast<float>(s[i]) - 128.0f) / 128.0f;
  return x;
}

// A second-order Butterworth section (RBJ cookbook), low- or high-pass.
struct TBiquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
  static TBiquad Make(double rate, double hz, bool highPass) {
    const double w = 2 * std::numbers::pi * hz / rate, c = std::cos(w), al = std::sin(w) / std::numbers::sqrt2;
    const double a0 = 1 + al;
    TBiquad q;
    q.b0 = (highPass ? (1 + c) / 2 : (1 - c) / 2) / a0;
    q.b1 = (highPass ? -(1 + c) : (1 - c)) / a0;
    q.b2 = q.b0;
    q.a1 = -2 * c / a0;
    q.a2 = (1 - al) / a0;
    return q;
  }
  double Step(double x) {
    const double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
};

// A deck's band: high-pass at low and low-pass at high (0 to leave out), each of the
// given even order.
inline TSignal BandPass(TSignal x, double rate, double low, double high, int order = 2) {
  std::vector<TBiquad> f;
  for (int i = 0; i < order / 2; ++i) {
    if (low > 0) f.push_back(TBiquad::Make(rate, low, true));
    if (high > 0) f.push_back(TBiquad::Make(rate, high, false));
  }
  for (float& v : x) {
    double y = v;
    for (TBiquad& q : f) y = q.Step(y);
    v = static_cast<float>(y);
  }
  return x;
}

// Reads x at moving positions: output sample k is x at position p_k (cubic
// interpolation), p_{k+1} = p_k + step(p_k, k). Steps above 1 shrink the signal; the
// input is first low-passed below the new Nyquist frequency then.
inline TSignal Warp(TSignal x, double maxStep, const std::function<double(double, std::size_t)>& step) {
  if (maxStep > 1) x = BandPass(std::move(x), 2.0, 0, 0.9 / maxStep, 4);
  TSignal y;
  y.reserve(static_cast<std::size_t>(static_cast<double>(x.size()) / std::max(0.05, 1 / maxStep)));
  auto at = [&x](std::ptrdiff_t i) {
    return x[static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(i, 0, static_cast<std::ptrdiff_t>(x.size()) - 1))];
  };
  double p = 0;
  for (std::size_t k = 0; p < static_cast<double>(x.size() - 1); ++k) {
    const auto i = static_cast<std::ptrdiff_t>(p);
    const double t = p - static_cast<double>(i);
    const double p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
    y.push_back(static_cast<float>(
        p1 + 0.5 * t * (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0)))));
    p += step(p, k);
  }
  return y;
}

// Another rate, or the tape running at speed times its right speed.
inline TSignal Resample(TSignal x, double fromRate, double toRate, double speed = 1) {
  const double s = speed * fromRate / toRate;
  return Warp(std::move(x), s, [s](double, std::size_t) { return s; });
}

// Wow (slow) and flutter (fast): the speed varies by depth around 1 at hz.
inline TSignal Wow(TSignal x, double rate, double depth, double hz) {
  return Warp(std::move(x), 1 + depth, [=](double, std::size_t k) {
    return 1 + depth * std::sin(2 * std::numbers::pi * hz * static_cast<double>(k) / rate);
  });
}

// Where each full wave of the encoder's samples begins (a half wave begins at a zero
// sample or a change of side).
inline std::vector<std::size_t> WaveStarts(const std::vector<std::uint8_t>& s) {
  std::vector<std::size_t> halves;
  int side = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const int sd = s[i] > 0x80 ? 1 : s[i] < 0x80 ? -1 : 0;
    if (halves.empty() || sd == 0 || (side != 0 && sd != side)) {
      halves.push_back(i);
      side = sd;
    } else if (side == 0) {
      side = sd;
    }
  }
  std::vector<std::size_t> waves;
  for (std::size_t i = 0; i < halves.size(); i += 2) waves.push_back(halves[i]);
  return waves;
}

// Every wave stretched by its own random factor within 1 +- spread.
inline TSignal Jitter(TSignal x, const std::vector<std::size_t>& waveStarts, double spread, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(1 - spread, 1 + spread);
  std::vector<double> steps(waveStarts.size());
  for (double& st : steps) st = 1 / d(rng);
  std::size_t w = 0;
  return Warp(std::move(x), 1 / (1 - spread), [&](double p, std::size_t) {
    while (w + 1 < waveStarts.size() && p >= static_cast<double>(waveStarts[w + 1])) ++w;
    return steps[w];
  });
}

inline double Power(const TSignal& x) {
  double p = 0;
  for (float v : x) p += static_cast<double>(v) * v;
  return x.empty() ? 0 : p / static_cast<double>(x.size());
}

// White noise over the whole band at snrDb below the signal's power.
inline TSignal Noise(TSignal x, double snrDb, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> n(0, std::sqrt(Power(x) / std::pow(10, snrDb / 10)));
  for (float& v : x) v = static_cast<float>(v + n(rng));
  return x;
}

inline TSignal Gain(TSignal x, double db) {
  const double g = std::pow(10, db / 20);
  for (float& v : x) v = static_cast<float>(v * g);
  return x;
}

inline TSignal Invert(TSignal x) {
  for (float& v : x) v = -v;
  return x;
}

// DC offset, a slow drift of the offset and of the level, and mains hum.
inline TSignal Offset(TSignal x, double rate, double dc, double drift, double levelDrift, double hum = 0) {
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double level = 1 + levelDrift * std::sin(2 * std::numbers::pi * 0.3 * t);
    x[i] = static_cast<float>(x[i] * level + dc + drift * std::sin(2 * std::numbers::pi * 0.7 * t) +
                              hum * std::sin(2 * std::numbers::pi * 50 * t));
  }
  return x;
}

// Overdriven by gainDb, then cut off at full scale.
inline TSignal Clip(TSignal x, double gainDb) {
  x = Gain(std::move(x), gainDb);
  for (float& v : x) v = std::clamp(v, -1.0f, 1.0f);
  return x;
}

// To signed 8-bit steps.
inline TSignal Quantize8(TSignal x) {
  for (float& v : x) v = std::clamp(std::round(v * 128.0f), -128.0f, 127.0f) / 128.0f;
  return x;
}

}  // namespace bandlauf::damage
