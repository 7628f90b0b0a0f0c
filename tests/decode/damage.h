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

// A stretch of the signal, from sample Begin to End, drawn Factor times as long: a crease
// or dirt on the head that moves a crossing, so that single waves come out longer or
// shorter than written.
struct TStretch {
  std::size_t Begin = 0, End = 0;
  double Factor = 1;
};
inline TSignal Stretch(TSignal x, std::vector<TStretch> spans) {
  std::sort(spans.begin(), spans.end(), [](const TStretch& a, const TStretch& b) { return a.Begin < b.Begin; });
  double maxStep = 1;
  for (const TStretch& s : spans) maxStep = std::max(maxStep, 1 / s.Factor);
  std::size_t k = 0;
  return Warp(std::move(x), maxStep, [&](double p, std::size_t) {
    while (k < spans.size() && p >= static_cast<double>(spans[k].End)) ++k;
    return k < spans.size() && p >= static_cast<double>(spans[k].Begin) ? 1 / spans[k].Factor : 1.0;
  });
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

// A dropout: the oxide thin or gone for lengthMs, the level down by depthDb, reached and
// left over soft edges of edgeMs (raised cosine), centred at centre seconds.
inline TSignal Dropout(TSignal x, double rate, double centre, double lengthMs, double depthDb, double edgeMs = 2) {
  const double floor = std::pow(10, -depthDb / 20);
  const double half = lengthMs / 2000, edge = edgeMs / 1000;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double d = std::fabs(static_cast<double>(i) / rate - centre) - half;  // < 0 inside
    if (d > edge) continue;
    const double inside = d <= 0 ? 1 : 0.5 * (1 + std::cos(std::numbers::pi * d / edge));
    x[i] = static_cast<float>(x[i] * (1 - inside * (1 - floor)));
  }
  return x;
}

// A click: dust or a switch puts an impulse of lengthMs near full scale (peak level,
// either sign) on the signal at centre seconds, a raised-cosine pulse added to it and
// cut off at full scale.
inline TSignal Click(TSignal x, double rate, double centre, double lengthMs, double level) {
  const double half = lengthMs / 2000;
  const auto from = static_cast<std::ptrdiff_t>(std::floor((centre - half) * rate));
  const auto to = static_cast<std::ptrdiff_t>(std::ceil((centre + half) * rate));
  for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(from, 0); i <= to && i < static_cast<std::ptrdiff_t>(x.size()); ++i) {
    const double d = (static_cast<double>(i) / rate - centre) / half;  // -1 to 1 across it
    if (std::fabs(d) > 1) continue;
    const double v = x[static_cast<std::size_t>(i)] + level * 0.5 * (1 + std::cos(std::numbers::pi * d));
    x[static_cast<std::size_t>(i)] = static_cast<float>(std::clamp(v, -1.0, 1.0));
  }
  return x;
}

// A noise burst: crackle of lengthMs at centre seconds, white noise levelDb relative to
// the signal's power around it (the 50 ms before), added to the signal.
inline TSignal Burst(TSignal x, double rate, double centre, double lengthMs, double levelDb, unsigned seed) {
  const auto from = static_cast<std::ptrdiff_t>((centre - lengthMs / 2000) * rate);
  const auto to = static_cast<std::ptrdiff_t>((centre + lengthMs / 2000) * rate);
  const auto size = static_cast<std::ptrdiff_t>(x.size());
  double p = 0;
  std::ptrdiff_t n = 0;
  for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(0, from - static_cast<std::ptrdiff_t>(0.05 * rate)); i < from && i < size; ++i, ++n)
    p += static_cast<double>(x[static_cast<std::size_t>(i)]) * x[static_cast<std::size_t>(i)];
  std::mt19937 rng(seed);
  std::normal_distribution<double> d(0, std::sqrt((n > 0 ? p / static_cast<double>(n) : 0.01) * std::pow(10, levelDb / 10)));
  for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(from, 0); i < to && i < size; ++i)
    x[static_cast<std::size_t>(i)] = static_cast<float>(std::clamp(x[static_cast<std::size_t>(i)] + d(rng), -1.0, 1.0));
  return x;
}

// The encoder's waves (8-bit samples at fromRate) drawn again at toRate with the first
// half of every wave taking share of it, each wave's two halves levelled so that it has
// no DC (what a deck's coupling makes of a saturated, biased tape): the halves are
// lopsided though the waves keep their lengths. Edges fall between samples as they may.
inline TSignal Lopsided(const std::vector<std::uint8_t>& s, double fromRate, double toRate, double share) {
  const std::vector<std::size_t> starts = WaveStarts(s);
  const double scale = toRate / fromRate;
  TSignal y(static_cast<std::size_t>(static_cast<double>(s.size()) * scale) + 1, 0.0f);
  // Adds level over [a, b) in output samples, partial samples by their share.
  auto fill = [&](double a, double b, double level) {
    for (auto i = static_cast<std::size_t>(a); static_cast<double>(i) < b && i < y.size(); ++i) {
      const double lo = std::max(a, static_cast<double>(i)), hi = std::min(b, static_cast<double>(i + 1));
      if (hi > lo) y[i] += static_cast<float>(level * (hi - lo));
    }
  };
  for (std::size_t w = 0; w + 1 < starts.size(); ++w) {
    const std::size_t from = starts[w], to = starts[w + 1];
    // The wave's first half gives its polarity, its peak the level.
    double first = 0, level = 0;
    for (std::size_t i = from; i < to; ++i) {
      const double v = (static_cast<double>(s[i]) - 128.0) / 128.0;
      if (first == 0) first = v;
      level = std::max(level, std::fabs(v));
    }
    if (first == 0) continue;  // silence
    const double a = static_cast<double>(from) * scale, b = static_cast<double>(to) * scale;
    const double mid = a + share * (b - a);
    const double sign = first > 0 ? 1 : -1;
    // Equal area: the longer half is the lower.
    fill(a, mid, sign * level * 2 * (1 - share));
    fill(mid, b, -sign * level * 2 * share);
  }
  return y;
}

// A mono head summing two tracks with an azimuth error: x plus k times x delayed by
// delay samples, k chosen so that a wave of slowHz stands nullDb above one of fastHz.
inline TSignal Azimuth(TSignal x, std::size_t delay, double rate, double slowHz, double fastHz, double nullDb) {
  auto gain = [&](double k, double hz) {
    const double th = 2 * std::numbers::pi * hz * static_cast<double>(delay) / rate;
    return std::hypot(1 + k * std::cos(th), k * std::sin(th));
  };
  double lo = 0, hi = 1;
  for (int i = 0; i < 60; ++i) {  // the ratio rises with k towards the null
    const double k = (lo + hi) / 2;
    (20 * std::log10(gain(k, slowHz) / gain(k, fastHz)) < nullDb ? lo : hi) = k;
  }
  const double k = (lo + hi) / 2;
  TSignal y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i)
    y[i] = static_cast<float>((x[i] + (i >= delay ? k * x[i - delay] : 0)) / (1 + k));
  return y;
}

// Mains hum with its odd harmonics (50, 150 and 250 Hz, falling by 3 dB each), in all
// levelDb relative to the signal's RMS level.
inline TSignal Hum(TSignal x, double rate, double levelDb, double mainsHz = 50) {
  const double amps[] = {1, 0.71, 0.5};
  double sumSquares = 0;
  for (double a : amps) sumSquares += a * a / 2;
  const double scale = std::sqrt(Power(x) / sumSquares) * std::pow(10, levelDb / 20);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    double h = 0;
    for (int k = 0; k < 3; ++k) h += amps[k] * std::sin(2 * std::numbers::pi * mainsHz * (2 * k + 1) * t + k);
    x[i] = static_cast<float>(x[i] + scale * h);
  }
  return x;
}

// Print-through: the layers of tape before and after print a weak copy of the signal,
// levelDb under it, seconds earlier (pre-echo) and later (post-echo).
inline TSignal PrintThrough(TSignal x, double rate, double levelDb, double seconds) {
  const double g = std::pow(10, levelDb / 20);
  const auto shift = static_cast<std::size_t>(seconds * rate);
  TSignal y = x;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (i >= shift) y[i] += static_cast<float>(g * x[i - shift]);
    if (i + shift < x.size()) y[i] += static_cast<float>(g * x[i + shift]);
  }
  return y;
}

}  // namespace bandlauf::damage
