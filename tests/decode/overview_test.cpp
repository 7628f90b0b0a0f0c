// SPDX-License-Identifier: MIT
// The overview of a recording: lowest and highest sample per slice of time, whatever
// pieces the samples arrive in, the last short slice included.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "decode/wave_overview.h"

using namespace bandlauf;

TEST(WaveOverview, SlicesHoldTheirLowestAndHighestSample) {
  const double rate = 8000;  // 80 samples a slice
  std::vector<float> x(80 * 3 + 10, 0.0f);
  x[5] = 0.5f;
  x[79] = -0.25f;
  x[80] = 2.0f;  // clipped
  x[100] = std::numeric_limits<float>::quiet_NaN();  // no number: left out
  x[245] = -0.125f;  // in the last, short slice
  TOverviewBuilder builder(rate);
  for (std::size_t pos = 0, n = 1; pos < x.size(); pos += n, n = n * 3 % 37 + 1)
    builder.Push(x.data() + pos, std::min(n, x.size() - pos));
  builder.Finish();
  const TWaveOverview& o = builder.Overview();
  EXPECT_EQ(builder.Samples(), static_cast<std::int64_t>(x.size()));
  EXPECT_EQ(o.SamplesPerSlice, 80);
  EXPECT_EQ(o.Min, (std::vector<float>{-0.25f, 0.0f, 0.0f, -0.125f}));
  EXPECT_EQ(o.Max, (std::vector<float>{0.5f, 1.0f, 0.0f, 0.0f}));
  EXPECT_EQ(o.SliceAt(0.0099), 0u);
  EXPECT_EQ(o.SliceAt(0.0201), 2u);
  EXPECT_FLOAT_EQ(o.LevelBetween(0, 0.015), (0.375f + 0.5f) / 2);
  EXPECT_EQ(o.LevelBetween(10, 20), 0.0f);  // beyond the recording
}
