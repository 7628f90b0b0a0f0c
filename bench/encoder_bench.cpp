// SPDX-License-Identifier: MIT
// Samples per second of the encoder: a 257-block image (32 KiB of random data behind
// a header block) encoded into a sink that discards every buffer.
#include <benchmark/benchmark.h>

#include <random>

#include "signal/encoder.h"
#include "signal/output_run.h"
#include "tests/common/tape_fixtures.h"

using namespace bandlauf;

namespace {

class DiscardSink : public TSampleSink {
public:
  std::int64_t samples = 0;
  bool TakeSamples(const std::uint8_t* buf, std::int32_t count) override {
    benchmark::DoNotOptimize(buf[0]);
    samples += count;
    return true;
  }
};

void BM_EmitTape(benchmark::State& state) {
  const TKCBinaryFile image = RandomBlocks(static_cast<int>(state.range(0)), 1);
  const TTimingId timing = TimingAtPosition(static_cast<int>(state.range(1)));
  DiscardSink sink;
  TEncoder encoder;
  for (auto _ : state) RunOutput(encoder, image, timing, sink);
  state.SetItemsProcessed(sink.samples);
  state.counters["samples/run"] = static_cast<double>(sink.samples) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EmitTape)->ArgsProduct({{257}, {0, 1}})->ArgNames({"blocks", "timing"})->Unit(benchmark::kMillisecond);

}  // namespace

// The walk that counts samples and block starts, for the progress and the WAV header.
void BM_TapeSampleCount(benchmark::State& state) {
  const TKCBinaryFile image = RandomBlocks(static_cast<int>(state.range(0)), 1);
  std::vector<std::int64_t> starts;
  for (auto _ : state) benchmark::DoNotOptimize(TapeSampleCount(image, TimingOf(TTimingId::tiZ9001), &starts));
}
BENCHMARK(BM_TapeSampleCount)->Arg(257)->ArgName("blocks")->Unit(benchmark::kMicrosecond);
