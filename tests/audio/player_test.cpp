// SPDX-License-Identifier: MIT
// The player's logic on the scripted device: slots, shares, modes, hold-back, limits
// and failures.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "audio/async_player.h"
#include "tests/audio/scripted_device.h"
#include "common/errors.h"

using namespace bandlauf;

namespace {

using enum TAsyncplayerMode;
using Delivery = TScriptedWaveOutDevice::TDelivery;

// Drives TAsyncPlayer through Open, Write, StartPlaying, Stop and Close against a scripted device,
// and reads the results from the player's counters and the device's log. Writes queue up after
// Open until StartPlaying or the slot limit releases them. The tests then make the device finish,
// refuse or drop buffers and check that pending time and slots return to zero. The PlayerTest
// cases run once for each delivery kind; the report test at the end stands alone.
const char* const NotOpen = "TASyncPlayer: kein Ausgabegerät geöffnet";
const char* const MaxBuffers = "TAsyncPlayer.Write: WaveOutMaxBuffers überschritten";

// The counter is one byte wide, so values run up to 255 and go on from 0: Ramp(22050, 7) starts
// with 7, 8, 9 and wraps many times.
std::vector<std::uint8_t> Ramp(std::size_t n, std::uint8_t start = 0) {
  std::vector<std::uint8_t> v(n);
  std::iota(v.begin(), v.end(), start);
  return v;
}

// Gives the message of a thrown Exception, or a fixed text if nothing was thrown, so a missing
// failure shows up as an unequal string. Other exception types pass through and fail the test.
template <class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.what();
  }
  return "<keine Ausnahme>";
}

class PlayerTest : public ::testing::TestWithParam<Delivery> {
protected:
  // Declared before player, which is built from it. The test keeps its own shared pointer, so the
  // device can still be queried after the player has closed it.
  std::shared_ptr<TScriptedWaveOutDevice> device = std::make_shared<TScriptedWaveOutDevice>(GetParam());
  TAsyncPlayer player{device};

  void OpenMono() { player.Open(22050, 8, 1); }
  // Fills n slots of 4096 bytes while held back.
  void HoldBack(int slots) {
    const auto data = Ramp(4096);
    for (int i = 0; i < slots; ++i) player.Write(data.data(), 4096, 0);
  }
};

TEST_P(PlayerTest, FreshPlayerIsClosedAndRefusesWrites) {
  EXPECT_EQ(player.Mode(), asClosed);
  EXPECT_EQ(player.PlayBufSize(), 4096);
  const std::uint8_t b = 0x80;
  EXPECT_EQ(MessageOf([&] { player.Write(&b, 1, 0); }), NotOpen);
  EXPECT_EQ(MessageOf([&] { player.Write(&b, 0, 0); }), NotOpen);  // even with nothing to store
  // Stop and Close on a closed player do nothing, twice over.
  player.Stop();
  player.Close();
  player.Close();
  EXPECT_EQ(device->ResetCount(), 0);
  EXPECT_EQ(device->CloseCount(), 0);
}

TEST_P(PlayerTest, OpenAsksFormatAndHoldsBack) {
  OpenMono();
  const WAVEFORMATEX f = device->LastFormat();
  EXPECT_EQ(f.wFormatTag, 1);
  EXPECT_EQ(f.nChannels, 1);
  EXPECT_EQ(f.nSamplesPerSec, 22050u);
  // One channel of 8 bits makes a block of 1 byte, so the byte rate equals the sample rate.
  EXPECT_EQ(f.nAvgBytesPerSec, 22050u);
  EXPECT_EQ(f.nBlockAlign, 1);
  EXPECT_EQ(f.wBitsPerSample, 8);
  EXPECT_EQ(player.Mode(), asWaiting);

  const auto data = Ramp(3 * 4096);
  player.Write(data.data(), 3 * 4096, 30);
  EXPECT_EQ(device->Writes().size(), 0u) << "held back after Open";
  EXPECT_EQ(player.Mode(), asWaiting);
  EXPECT_EQ(player.MSecPending(), 30);
  EXPECT_EQ(player.BuffersPending(), 3);

  player.StartPlaying();
  EXPECT_EQ(player.Mode(), asPlaying);
  const auto writes = device->Writes();
  ASSERT_EQ(writes.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(writes[i].Data, std::vector<std::uint8_t>(data.begin() + 4096 * i, data.begin() + 4096 * (i + 1)));
    // The user word carries the slot's share of the 30 ms beside the in-use mark: 30 * 4096 /
    // 12288 = 10.
    EXPECT_EQ(writes[i].User, TAsyncPlayer::InUseMark | 10u);
  }
  // Later writes go to the device at once.
  player.Write(data.data(), 100, 7);
  EXPECT_EQ(device->Writes().size(), 4u);
}

// One second of signal is cut into device buffers with shares in proportion.
struct SplitCase {
  int channels;
  std::int32_t msec;
  std::vector<std::uint32_t> lengths;
  std::vector<std::uintptr_t> shares;
  std::int32_t pending;
};

TEST_P(PlayerTest, SplitsIntoSlotsWithShares) {
  // Each share is rounded down. In mono, 1000 * 4096 / 22050 gives 185 and the last 1570 bytes
  // give 71, so 5 * 185 + 71 = 996 ms are pending instead of 1000. In stereo, 371 + 371 + 256 =
  // 998.
  const SplitCase cases[] = {
      {1, 1000, {4096, 4096, 4096, 4096, 4096, 1570}, {185, 185, 185, 185, 185, 71}, 996},
      {2, 1000, {8192, 8192, 5666}, {371, 371, 256}, 998},
      {1, 0, {4096, 4096, 4096, 4096, 4096, 1570}, {0, 0, 0, 0, 0, 0}, 0},
  };
  const auto data = Ramp(22050, 7);
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "channels " << c.channels << ", MSec " << c.msec);
    // The device's log runs on across the cases, so this case's writes are counted from here.
    const std::size_t before = device->Writes().size();
    player.Open(22050, 8, c.channels);
    EXPECT_EQ(player.PlayBufSize(), c.channels == 1 ? 4096 : 8192);
    player.Write(data.data(), 22050, c.msec);
    EXPECT_EQ(player.MSecPending(), c.pending);
    EXPECT_EQ(player.HeaderCount(), static_cast<int>(c.lengths.size()));
    player.StartPlaying();
    const auto writes = device->Writes();
    ASSERT_EQ(writes.size() - before, c.lengths.size());
    std::vector<std::uint8_t> joined;
    for (std::size_t i = 0; i < c.lengths.size(); ++i) {
      const auto& w = writes[before + i];
      EXPECT_EQ(w.Data.size(), c.lengths[i]);
      EXPECT_EQ(w.User, TAsyncPlayer::InUseMark | c.shares[i]) << "slot " << i;
      joined.insert(joined.end(), w.Data.begin(), w.Data.end());
    }
    EXPECT_EQ(joined, data);
    // When everything has played the pending time is back where it was.
    EXPECT_EQ(device->FinishAll(), static_cast<int>(c.lengths.size()));
    EXPECT_EQ(player.Mode(), asWaiting);
    // Each finished slot takes off the same rounded share that it added, so no remainder of the
    // 1000 ms stays behind.
    EXPECT_EQ(player.MSecPending(), 0);
    EXPECT_EQ(player.BuffersPending(), 0);
    EXPECT_EQ(player.BytesPending(), 0);
  }
}

TEST_P(PlayerTest, PlayedSlotsAreReusedLowestFirst) {
  OpenMono();
  player.StartPlaying();
  const auto data = Ramp(3 * 4096);
  player.Write(data.data(), 3 * 4096, 3);
  // Three slots carry 1 ms each. Two come back, which leaves 1 ms pending and slots 0 and 1 free
  // for the next Write.
  ASSERT_EQ(device->Finish(2), 2);
  EXPECT_EQ(player.Mode(), asPlaying);
  EXPECT_EQ(player.MSecPending(), 1);
  player.Write(data.data(), 4096, 0);
  const auto writes = device->Writes();
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[3].Header, writes[0].Header) << "slot 0 reused";
  EXPECT_EQ(player.HeaderCount(), 3);
  // The fourth write goes out with a header that is already prepared, so the count stays at the
  // number of slots created.
  EXPECT_EQ(device->PrepareCount(), 3) << "each slot prepared once";
}

TEST_P(PlayerTest, AutomaticStartAboveNineHundredEightyNineSlots) {
  struct Case {
    int slots;
    bool started;
  };
  // The start needs more than 989 filled slots. At 989 the device has received nothing; the 990th
  // hands over the whole queue at once. OpenMono brings the hold-back back for the second case.
  for (const Case c : {Case{989, false}, Case{990, true}}) {
    SCOPED_TRACE(c.slots);
    OpenMono();
    HoldBack(c.slots);
    EXPECT_EQ(player.Mode(), c.started ? asPlaying : asWaiting);
    EXPECT_EQ(device->Held(), c.started ? c.slots : 0);
  }
  // A Write of nothing on a held-back player with more than 989 slots starts it too.
  OpenMono();
  HoldBack(989);
  // Exactly 989 slots are not above the limit, so this empty Write leaves the player waiting. The
  // pointer may be null because the length is 0.
  player.Write(nullptr, 0, 0);
  EXPECT_EQ(player.Mode(), asWaiting);
  const std::uint8_t b = 1;
  player.Write(&b, 1, 0);  // slot 990
  EXPECT_EQ(player.Mode(), asPlaying);
}

// 900 slots are taken and the big Write needs 100 more. Its first 98 pieces bring the count to
// 998, and the 99th fails. The error closes the player and discards the earlier 900 as well.
TEST_P(PlayerTest, NinetyNinthPieceExceedsTheSlotLimit) {
  OpenMono();
  HoldBack(900);
  const auto big = std::vector<std::uint8_t>(100 * 4096, 0x80);
  EXPECT_EQ(MessageOf([&] { player.Write(big.data(), static_cast<std::int32_t>(big.size()), 100); }), MaxBuffers);
  // The count passed 989 in the middle of this Write, but the automatic start is only considered
  // once all pieces are stored.
  EXPECT_EQ(device->Writes().size(), 0u) << "no start before the whole Write";
  EXPECT_EQ(player.Mode(), asClosed);
  EXPECT_EQ(player.HeaderCount(), 0);
  EXPECT_EQ(player.MSecPending(), 0);
  // Every slot filled before the failure had been prepared and has to be released again.
  EXPECT_EQ(device->UnprepareCount(), 998);
  EXPECT_FALSE(device->IsOpen());
}

TEST_P(PlayerTest, StartPlayingAfterClose) {
  // Opened, never started, closed: the hold-back is still on, so it must be open.
  OpenMono();
  player.Close();
  EXPECT_EQ(MessageOf([&] { player.StartPlaying(); }), NotOpen);
  // Once the hold-back has ended it returns at once, also when closed.
  OpenMono();
  player.StartPlaying();
  // Ending the hold-back is not enough for asPlaying; without queued buffers the mode stays
  // asWaiting.
  EXPECT_EQ(player.Mode(), asWaiting) << "nothing to play";
  player.Close();
  EXPECT_EQ(player.Mode(), asClosed);
  EXPECT_NO_THROW(player.StartPlaying());
}

TEST_P(PlayerTest, OpenDiscardsTheQueue) {
  OpenMono();
  player.StartPlaying();
  const auto data = Ramp(5 * 4096);
  player.Write(data.data(), 5 * 4096, 50);
  OpenMono();
  // Only the second Open finds an open device, so one reset and one close go with two opens.
  EXPECT_EQ(device->ResetCount(), 1);
  EXPECT_EQ(device->CloseCount(), 1);
  EXPECT_EQ(device->OpenCount(), 2);
  EXPECT_EQ(device->Held(), 0);
  EXPECT_EQ(player.HeaderCount(), 0);
  EXPECT_EQ(player.MSecPending(), 0);
  EXPECT_EQ(player.Mode(), asWaiting);
}

TEST_P(PlayerTest, StopDuringPlayback) {
  OpenMono();
  player.StartPlaying();
  const auto data = Ramp(4 * 4096);
  player.Write(data.data(), 4 * 4096, 400);
  // Of four slots with 100 ms each, one has been played and three are still at the device when
  // Stop comes.
  device->Finish(1);
  player.Stop();
  EXPECT_EQ(device->Held(), 0) << "the device was reset";
  EXPECT_EQ(player.HeaderCount(), 0);
  EXPECT_EQ(player.BuffersPending(), 0);
  EXPECT_EQ(player.MSecPending(), 0);
  EXPECT_EQ(player.Mode(), asWaiting);
  EXPECT_TRUE(device->IsOpen());
  // The slot that had already finished counts too: it stays prepared for reuse until Stop releases
  // it.
  EXPECT_EQ(device->UnprepareCount(), 4);
  // The next Write plays at once and creates slots afresh from index 0.
  player.Write(data.data(), 4096, 0);
  EXPECT_EQ(player.HeaderCount(), 1);
  EXPECT_EQ(player.Mode(), asPlaying);
  EXPECT_EQ(device->Held(), 1);
}

// Buffers released without the device returning them give their shares back.
TEST_P(PlayerTest, StopWhileHeldBackThenANewRunPlays) {
  OpenMono();
  const auto data = Ramp(22050);
  player.Write(data.data(), 22050, 1000);
  ASSERT_EQ(player.MSecPending(), 996);
  player.Stop();
  EXPECT_EQ(player.MSecPending(), 0);
  EXPECT_EQ(player.BytesPending(), 0);
  // A new run: MSecPending is below the pacing limit from the start and the first
  // buffer plays.
  OpenMono();
  EXPECT_EQ(player.MSecPending(), 0);
  player.Write(data.data(), 22050, 0);
  player.StartPlaying();
  EXPECT_EQ(player.Mode(), asPlaying);
  // The 22050 bytes fill five slots of 4096 and one of 1570.
  EXPECT_EQ(device->Held(), 6);
}

TEST_P(PlayerTest, RefusedOpen) {
  device->RefuseOpen(2, "Kein Gerät vorhanden");
  EXPECT_EQ(MessageOf([&] { OpenMono(); }), "Kein Gerät vorhanden");
  EXPECT_EQ(player.Mode(), asClosed);
  // The device's error number is kept in MMResult, while its text travels in the exception.
  EXPECT_EQ(player.MMResult(), 2);
  EXPECT_FALSE(device->IsOpen());
}

TEST_P(PlayerTest, RefusedWrite) {
  struct Case {
    bool heldBack;  // refused in StartPlaying rather than in Write
  };
  // The second case opens the same player that the first one left closed by a failure, so recovery
  // through Open is covered too.
  for (const Case c : {Case{false}, Case{true}}) {
    SCOPED_TRACE(c.heldBack);
    OpenMono();
    if (!c.heldBack) player.StartPlaying();
    device->RefuseWrite(11, "Gerät antwortet nicht", 1);
    const auto data = Ramp(3 * 4096);
    if (c.heldBack) {
      player.Write(data.data(), 3 * 4096, 300);
      EXPECT_EQ(MessageOf([&] { player.StartPlaying(); }), "Gerät antwortet nicht");
    } else {
      EXPECT_EQ(MessageOf([&] { player.Write(data.data(), 3 * 4096, 300); }), "Gerät antwortet nicht");
    }
    EXPECT_EQ(player.Mode(), asClosed);
    EXPECT_EQ(player.MMResult(), 11);
    EXPECT_FALSE(device->IsOpen());
    EXPECT_EQ(player.MSecPending(), 0) << "the refused and the unsent shares leave too";
    EXPECT_EQ(player.BuffersPending(), 0);
  }
}

TEST_P(PlayerTest, ChoosesTheFirstDeviceWithTheFormat) {
  // The masks say which formats each device reports; expected is the device number that Open has
  // to choose.
  struct Case {
    std::uint32_t mapper, dev0, dev1;
    MMRESULT dev1Result;
    std::uint32_t expected;
  };
  // A device qualifies when its mask contains the WAVE_FORMAT_2M08 bit, 0x10. Neither 0x0F nor
  // 0x20 contains it, so the last row falls back to device 0.
  const Case cases[] = {
      {WAVE_FORMAT_2M08, 0, WAVE_FORMAT_2M08, 0, 0},  // the mapper has it: device 0
      {0, 0, WAVE_FORMAT_2M08, 0, 1},
      {0, WAVE_FORMAT_2M08, WAVE_FORMAT_2M08, 0, 0},
      {0, 0, WAVE_FORMAT_2M08, 6, 0},  // a failing query does not count
      {0, 0x0F, 0x20, 0, 0},           // nobody has it: device 0
  };
  for (const Case& c : cases) {
    auto dev = std::make_shared<TScriptedWaveOutDevice>();
    dev->SetNumDevs(2);
    dev->SetCaps(WAVE_MAPPER, c.mapper);
    dev->SetCaps(0, c.dev0);
    dev->SetCaps(1, c.dev1, c.dev1Result);
    TAsyncPlayer p(dev);
    p.Open(22050, 8, 1);
    EXPECT_EQ(dev->LastDeviceId(), c.expected) << c.mapper << ' ' << c.dev0 << ' ' << c.dev1;
  }
}

// The inner scope ends the player while a buffer is still at the device; the fixture's pointer
// keeps the device alive for the checks.
TEST_P(PlayerTest, DestroyClosesTheDevice) {
  {
    TAsyncPlayer p(device);
    p.Open(22050, 8, 1);
    const auto data = Ramp(4096);
    p.Write(data.data(), 4096, 1);
    p.StartPlaying();
  }
  EXPECT_FALSE(device->IsOpen());
  EXPECT_EQ(device->Held(), 0);
}

// The device finishes buffers on its own thread while the caller keeps writing and
// waits for done notifications: the counters stay exact.
TEST_P(PlayerTest, ConcurrentDoneNotifications) {
  OpenMono();
  player.StartPlaying();
  const auto data = Ramp(4096);
  std::atomic<bool> writing{true};
  std::thread finisher([&] {
    // Both conditions are needed: buffers written just before the flag drops are still held and
    // must be finished before the thread ends.
    while (writing.load() || device->Held() > 0) {
      device->Finish(1, GetParam() == Delivery::dlOwnThread);
      std::this_thread::yield();
    }
  });
  std::int64_t written = 0;
  for (int i = 0; i < 2000; ++i) {
    while (player.BuffersPending() >= 50) player.WaitForDone(std::chrono::milliseconds(2));
    player.Write(data.data(), 4096, 8);
    written += 4096;
  }
  writing.store(false);
  finisher.join();
  EXPECT_EQ(player.MSecPending(), 0);
  EXPECT_EQ(player.BuffersPending(), 0);
  EXPECT_EQ(player.Mode(), asWaiting);
  // A Write starts with at most 49 buffers pending, so 50 slots are enough, and the bound allows
  // one more. Without reuse there would be 2000.
  EXPECT_LE(player.HeaderCount(), 51);
  EXPECT_EQ(static_cast<std::int64_t>(device->PlayedBytes().size()), written);
}

// The names become part of each test's name and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Delivery, PlayerTest,
                         ::testing::Values(Delivery::dlSynchronous, Delivery::dlOwnThread),
                         [](const auto& info) {
                           return info.param == Delivery::dlSynchronous ? "Synchron" : "EigenerThread";
                         });

// What was heard and the gaps in it stay readable when a device failure has closed the
// player (the run reports them after the loss); a new Open starts from nothing.
TEST(PlayerReportTest, PositionAndDropoutsOutliveAFailure) {
  auto device = std::make_shared<TScriptedWaveOutDevice>();
  TAsyncPlayer player(device);
  player.Open(22050, 8, 1);
  const std::vector<std::uint8_t> buf(10000, 0x90);
  player.Write(buf.data(), static_cast<std::int32_t>(buf.size()), 0);
  player.StartPlaying();
  // The 10000 bytes lie in slots of 4096, 4096 and 1808, so one finished slot puts the position at
  // 4096.
  device->Finish(1);
  device->SetDropouts({1, 4000});
  EXPECT_EQ(player.Position(), 4096);
  player.PlayOut();
  EXPECT_EQ(device->PlayOutCount(), 1);
  device->RefuseWrite(7, "weg");
  EXPECT_THROW(player.Write(buf.data(), 10, 0), Exception);
  EXPECT_EQ(player.Mode(), asClosed);
  EXPECT_EQ(player.Position(), 4096);
  EXPECT_EQ(player.Dropouts().Count, 1);
  EXPECT_EQ(player.Dropouts().FirstAt, 4000);
  // With the scripted gap removed, a count left after Open could only be one the player had
  // remembered.
  device->SetDropouts({});
  player.Open(22050, 8, 1);
  EXPECT_EQ(player.Position(), 0);
  EXPECT_EQ(player.Dropouts().Count, 0);
}

}  // namespace
