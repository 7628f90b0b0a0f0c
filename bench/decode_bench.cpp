// SPDX-License-Identifier: MIT
// Speed of the block reader: a tape made by the encoder, resampled to 44.1 kHz and cut to
// 16-bit steps, read from memory. The "x_real_time" counter is seconds of recording read
// per second of processor time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "decode/reading_stages.h"
#include "tests/decode/decode_test_util.h"

using namespace bandlauf;

namespace {

constexpr double Rate = 44100;

// 40 blocks of random data after the lead-in: about 45 s of signal.
const damage::TSignal& Recording() {
  static const damage::TSignal x = [] {
    std::vector<std::uint8_t> numbers;
    for (int i = 0; i < 40; ++i) numbers.push_back(static_cast<std::uint8_t>(i + 3));
    auto y = damage::Resample(damage::ToFloat(EncodeAt(TestImage(numbers), TTimingId::tiZ9001, 4)), SampleRate, Rate);
    for (float& v : y) v = std::round(v * 32767.0f) / 32767.0f;
    return y;
  }();
  return x;
}

void BM_ReadBlocks(benchmark::State& state) {
  const damage::TSignal& x = Recording();
  std::size_t blocks = 0;
  for (auto _ : state) {
    TBlockReader reader(Rate);
    reader.Push(x.data(), x.size());
    reader.Finish();
    blocks = reader.TakeBlocks().size();
    benchmark::DoNotOptimize(blocks);
  }
  state.counters["blocks"] = static_cast<double>(blocks);
  state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(x.size()) / Rate * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadBlocks)->Unit(benchmark::kMillisecond);

// The band filter alone, a slice at a time.
void BM_BandFilter(benchmark::State& state) {
  const damage::TSignal& x = Recording();
  std::vector<float> out, withDc;
  std::vector<std::size_t> damaged;
  for (auto _ : state) {
    TBandFilter filter(Rate, 0, 2);
    for (std::size_t at = 0; at < x.size(); at += ReadSlice)
      filter.Process(x.data() + at, std::min<std::size_t>(ReadSlice, x.size() - at), out, damaged, &withDc);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(x.size()) / Rate * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BandFilter)->Unit(benchmark::kMillisecond);

// The first stage alone (the band filter and every path's detector), a slice at a time
// as the reader feeds it.
void BM_FindWaves(benchmark::State& state) {
  const damage::TSignal& x = Recording();
  std::size_t halves = 0;
  std::vector<THalfWave> found[ReadingPaths];
  for (auto _ : state) {
    TWaveFinder finder(Rate);
    for (std::size_t at = 0; at < x.size(); at += ReadSlice) {
      finder.Read(x.data() + at, std::min<std::size_t>(ReadSlice, x.size() - at), found);
      for (auto& h : found) {
        halves += h.size();
        h.clear();
      }
    }
    benchmark::DoNotOptimize(halves);
  }
  state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(x.size()) / Rate * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FindWaves)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
