// SPDX-License-Identifier: MIT
// The band filter: coefficients and the run over a slice of samples.
#include "decode/band_filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bandlauf {

TBandFilter::TBandFilter(double inputRate, std::int64_t firstSample, int every, const TBandLimits& limits)
    : FEvery(std::max(1, every)) {
  // The low-pass runs at the recording's rate, the rest at the rate of the samples kept.
  const double sampleRate = inputRate / FEvery;
  const double rc = 1.0 / (2 * std::numbers::pi * limits.LowHz);
  const double dt = 1.0 / sampleRate;
  FHpA = rc / (rc + dt);
  const auto steps = [&](double seconds) {
    return std::max<std::int64_t>(1, std::llround(seconds * sampleRate / HumStepSamples));
  };
  const std::int64_t firstKept = FirstKept(firstSample, FEvery);
  FToNext = static_cast<int>(firstKept * FEvery - std::max<std::int64_t>(0, firstSample));
  FStep = firstKept / HumStepSamples;
  FStepLeft = HumStepSamples - firstKept % HumStepSamples;
  FHumSteps.assign(static_cast<std::size_t>(steps(HumPowerSeconds)), 0);
  FPowerSteps = FHumSteps;
  FTurnSteps = steps(NotchTurnSeconds);
  FWarmSteps = std::min(FTurnSteps - 1, steps(NotchWarmSeconds));
  // Notches (RBJ cookbook): zeros on the unit circle at each harmonic, poles just inside.
  for (std::size_t n = 0; n < HumNotches; ++n) {
    const double hz = HumHarmonics[n] * limits.MainsHz;  // far below Nyquist at every rate read
    const double w = 2 * std::numbers::pi * hz / sampleRate;
    const double alpha = std::sin(w) / (2 * limits.NotchQ);
    const double a0 = 1 + alpha;
    TSection& s = FNotches[0][n];
    s.B0 = 1 / a0;
    s.B1 = -2 * std::cos(w) / a0;
    s.B2 = s.B0;
    s.A1 = s.B1;
    s.A2 = (1 - alpha) / a0;
  }
  FNotches[1] = FNotches[0];
  // The low-pass corner stays clear of Nyquist at low rates.
  const double fc = std::min(limits.HighHz, 0.42 * inputRate);
  const double k = std::tan(std::numbers::pi * fc / inputRate);
  const double q = std::numbers::sqrt2 / 2;
  const double norm = 1 / (1 + k / q + k * k);
  FLowPass.B0 = k * k * norm;
  FLowPass.B1 = 2 * FLowPass.B0;
  FLowPass.B2 = FLowPass.B0;
  FLowPass.A1 = 2 * (k * k - 1) * norm;
  FLowPass.A2 = (1 - k / q + k * k) * norm;
}

namespace {

// Which set of notches is in use in hum step `step`.
// A sample as the filters take it: clipped to -1..1; one that is no number or infinite
// is the last finite one (last), and marks damage.
float TakenSample(float x, float last, bool& damaged) {
  if (std::isfinite(x)) [[likely]] return std::min(std::max(x, -1.0f), 1.0f);
  damaged = true;
  return last;
}

std::size_t NotchSetOf(std::int64_t step, std::int64_t turn) { return static_cast<std::size_t>(step / turn % 2); }

}  // namespace

template <bool Notched, bool Warm>
void TBandFilter::Run(const float* in, std::size_t& i, std::size_t j, std::size_t end, float* out, float* withDc,
                      std::vector<std::size_t>& damaged, TNotches& use, TNotches& next) {
  static_assert(HumNotches == 3, "the loop below runs the notches one by one");
  // The low-pass over the step first, then the rest over what it gave: each loop keeps
  // its own state in registers (together they spilled to memory, and every sample waited
  // on it). The same operations in the same order, so the same bits. [j, end) holds at
  // most HumStepSamples.
  double lows[HumStepSamples];
  {
    float input = FLastInput;
    bool damagePending = FDamagePending;
    const int skip = FEvery - 1;
    int toNext = FToNext;
    TSection lowPass = FLowPass;
    // One sample that is no number would leave the filters' state NaN for good, and a
    // huge one would overflow it: the rest of the recording would be lost.
    std::size_t at = i;
    const auto take = [&] {
      input = TakenSample(in[at++], input, damagePending);
      return lowPass.Step(input);
    };
    for (std::size_t k = j; k < end; ++k) {
      for (; toNext > 0; --toNext) take();
      lows[k - j] = take();
      toNext = skip;
      if (damagePending) [[unlikely]] {
        damaged.push_back(k);
        damagePending = false;
      }
    }
    FLowPass = lowPass;
    FLastInput = input;
    FDamagePending = damagePending;
    FToNext = toNext;
    i = at;
  }
  // Locals keep the loop in registers.
  double hpX = FHpX, hpY = FHpY;
  const double hpA = FHpA;
  TSection u0 = use[0], u1 = use[1], u2 = use[2], w0 = next[0], w1 = next[1], w2 = next[2];
  double humSum = FHumSum, powerSum = FPowerSum;
  for (const double* low = lows; j < end; ++j, ++low) {
    // High-pass: y = a * (y + x - x_prev).
    const double h = hpA * (hpY + *low - hpX);
    hpX = *low;
    hpY = h;
    // Hum is measured at its fundamental; the notches of its harmonics run only where
    // it was found.
    const double fundamentalOut = u0.Step(h);
    const double hum = h - fundamentalOut;
    humSum += hum * hum;
    powerSum += h * h;
    double y = h;
    if constexpr (Notched) y = u2.Step(u1.Step(fundamentalOut));
    out[j] = static_cast<float>(y);
    if (withDc) withDc[j] = static_cast<float>(y + (*low - h));
    if constexpr (Warm) {
      const double nextOut = w0.Step(h);
      if constexpr (Notched) w2.Step(w1.Step(nextOut));
    }
  }
  use = {u0, u1, u2};
  next = {w0, w1, w2};
  FHumSum = humSum;
  FPowerSum = powerSum;
  FHpX = hpX;
  FHpY = hpY;
}

void TBandFilter::Process(const float* in, std::size_t count, std::vector<float>& out,
                          std::vector<std::size_t>& damaged, std::vector<float>* withDc) {
  // The samples kept: the one FToNext samples on, and every FEvery-th after it.
  const auto first = static_cast<std::size_t>(FToNext);
  const std::size_t kept = first < count ? (count - first - 1) / static_cast<std::size_t>(FEvery) + 1 : 0;
  out.resize(kept);
  float* const o = out.data();
  if (withDc) withDc->resize(kept);
  float* const d = withDc ? withDc->data() : nullptr;
  std::size_t i = 0, j = 0;
  while (j < kept) {
    // The rest of the hum step, with the notches as the step before decided.
    const std::size_t end = j + static_cast<std::size_t>(std::min(FStepLeft, static_cast<std::int64_t>(kept - j)));
    const std::size_t inUse = NotchSetOf(FStep, FTurnSteps);
    TNotches &use = FNotches[inUse], &next = FNotches[1 - inUse];
    const bool warm = FStep % FTurnSteps >= FTurnSteps - FWarmSteps;
    const bool notched = FNotched;
    // Run takes at most HumStepSamples at once (a step of a state loaded from bytes that
    // is longer goes in parts).
    for (std::size_t from = j; from < end;) {
      const std::size_t to = std::min(end, from + static_cast<std::size_t>(HumStepSamples));
      if (notched)
        warm ? Run<true, true>(in, i, from, to, o, d, damaged, use, next) : Run<true, false>(in, i, from, to, o, d, damaged, use, next);
      else
        warm ? Run<false, true>(in, i, from, to, o, d, damaged, use, next) : Run<false, false>(in, i, from, to, o, d, damaged, use, next);
      from = to;
    }
    FStepLeft -= static_cast<std::int64_t>(end - j);
    j = end;
    if (FStepLeft > 0) break;
    // The step is over: the share over the last steps decides the next one, the sums
    // taken in the ring's order, whatever step came first.
    const auto ring = static_cast<std::size_t>(FStep % static_cast<std::int64_t>(FHumSteps.size()));
    FHumSteps[ring] = FHumSum;
    FPowerSteps[ring] = FPowerSum;
    double hum = 0, power = 0;
    for (std::size_t k = 0; k < FHumSteps.size(); ++k) {
      hum += FHumSteps[k];
      power += FPowerSteps[k];
    }
    FNotched = notched ? hum > HumOffShare * power : hum > HumOnShare * power;
    if (notched && !FNotched)
      for (TNotches& set : FNotches) {
        set[1].Clear();
        set[2].Clear();
      }
    FHumSum = FPowerSum = 0;
    FStepLeft = HumStepSamples;
    ++FStep;
    // A set whose turn is over is cleared for its next one.
    if (FStep % FTurnSteps == 0)
      for (TSection& s : FNotches[1 - NotchSetOf(FStep, FTurnSteps)]) s.Clear();
  }
  // The samples after the last one kept go into the low-pass; the next call keeps the
  // one FToNext samples on.
  for (; i < count; ++i, --FToNext) {
    FLastInput = TakenSample(in[i], FLastInput, FDamagePending);
    FLowPass.Step(FLastInput);
  }
}

void TBandFilter::Save(TBytesOut& out) const {
  out.Put(FHpA);
  out.Put(FHpX);
  out.Put(FHpY);
  out.Put(FNotches);
  out.Put(FLowPass);
  out.Put(FHumSum);
  out.Put(FPowerSum);
  out.PutAll(FHumSteps);
  out.PutAll(FPowerSteps);
  out.Put(FStepLeft);
  out.Put(FStep);
  out.Put(FTurnSteps);
  out.Put(FWarmSteps);
  out.Put(FNotched);
  out.Put(FLastInput);
  out.Put(FEvery);
  out.Put(FToNext);
  out.Put(FDamagePending);
}

void TBandFilter::Load(TBytesIn& in) {
  FHpA = in.Get<double>();
  FHpX = in.Get<double>();
  FHpY = in.Get<double>();
  FNotches = in.Get<decltype(FNotches)>();
  FLowPass = in.Get<TSection>();
  FHumSum = in.Get<double>();
  FPowerSum = in.Get<double>();
  FHumSteps = in.GetAll<double>();
  FPowerSteps = in.GetAll<double>();
  FStepLeft = in.Get<std::int64_t>();
  FStep = in.Get<std::int64_t>();
  FTurnSteps = in.Get<std::int64_t>();
  FWarmSteps = in.Get<std::int64_t>();
  FNotched = in.Get<bool>();
  FLastInput = in.Get<float>();
  FEvery = in.Get<int>();
  FToNext = in.Get<int>();
  FDamagePending = in.Get<bool>();
}

}  // namespace bandlauf
