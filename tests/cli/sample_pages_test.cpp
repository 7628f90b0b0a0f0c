// SPDX-License-Identifier: MIT
// The sample memory of a reading while the file is decoded: pages let go come back ahead
// of the decoder without touching what was written and not let go yet.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "cli/sample_pages.h"

using namespace bandlauf;

namespace {

float Sample(std::size_t i) { return static_cast<float>(i % 1000003) + 0.5f; }

}  // namespace

// A decoder writing in chunks that never meet a page boundary, the reading letting go a
// varying distance behind it (within one page, a few pages, at once): every sample not
// let go reads as written, at every step, and the pages let go came back to be written
// again (the mapping is far longer than what is held at once).
TEST(SamplePages, PagesLetGoComeBackAheadAndNothingHeldIsTouched) {
  const std::size_t perPage = TSamplePages::Page / sizeof(float);
  const std::size_t count = 24 * perPage + 12345;
  struct TCase {
    std::size_t Chunk, Behind;
  } cases[] = {{100003, perPage / 3}, {8192, 3 * perPage + 7}, {perPage + 1, 2 * perPage}, {65536, 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Chunk);
    TSamplePages pages(count * sizeof(float));
    float* data = pages.Data();
    std::size_t filled = 0, letGo = 0;
    std::vector<float> chunk;
    while (filled < count) {
      const std::size_t n = std::min(c.Chunk, count - filled);
      pages.Prepare((filled + n) * sizeof(float));
      for (std::size_t i = 0; i < n; ++i) data[filled + i] = Sample(filled + i);
      filled += n;
      if (filled > c.Behind) {
        letGo = filled - c.Behind;
        pages.LetGo(letGo * sizeof(float));
      }
      // What is held: from the first page not let go whole to what was written.
      for (std::size_t i = letGo / perPage * perPage; i < filled; i += 997) ASSERT_EQ(data[i], Sample(i)) << i;
      ASSERT_EQ(data[filled - 1], Sample(filled - 1));
    }
    pages.WritingEnded();
    pages.LetGo(count * sizeof(float));
  }
}
