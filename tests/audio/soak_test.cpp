// SPDX-License-Identifier: MIT
// Many short plays on the real sound server: start, play for a moment, stop. Run under
// LeakSanitizer in the sanitizer build, this also proves that nothing leaks per cycle.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "audio/async_player.h"

using namespace bandlauf;

namespace {

using namespace std::chrono_literals;
using enum TAsyncplayerMode;

TEST(PulseSoak, TwoHundredStartPlayStopCycles) {
  ASSERT_NE(std::getenv("BANDLAUF_TEST_PULSE"), nullptr)
      << "Dieser Test braucht den privaten Soundserver: über scripts/with-pulse.sh oder ./test.sh starten.";
  TAsyncPlayer player(CreatePulseDevice());
  std::vector<std::uint8_t> second(22050);
  for (std::size_t i = 0; i < second.size(); ++i) second[i] = (i / 10) % 2 ? 0xA0 : 0x60;
  for (int cycle = 0; cycle < 200; ++cycle) {
    SCOPED_TRACE(cycle);
    if (cycle % 50 == 0) player.Close();  // now and then from a closed device
    player.Open(22050, 8, 1);
    ASSERT_EQ(player.Mode(), asWaiting);
    player.Write(second.data(), static_cast<std::int32_t>(second.size()), 0);
    player.Write(second.data(), static_cast<std::int32_t>(second.size()), 1000);
    player.StartPlaying();
    player.WaitForDone(5ms);  // play for a moment
    player.Stop();
    const TAsyncplayerMode mode = player.Mode();
    ASSERT_TRUE(mode == asWaiting || mode == asClosed) << static_cast<int>(mode);
    ASSERT_EQ(player.MSecPending(), 0);
    ASSERT_EQ(player.BuffersPending(), 0);
  }
  player.Close();
  EXPECT_EQ(player.Mode(), asClosed);
}

}  // namespace
