// SPDX-License-Identifier: MIT
// The live sink: hands every sample buffer of an output run to the player, pacing the
// run by the player's pending time and keeping the window alive through the pump.
//
// Player is the asynchronous wave player (or anything with its face): Write,
// StartPlaying, Mode, MSecPending, BytesPending and WaitForDone. The sink is a template
// so that the signal side does not depend on the audio side.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

#include "signal/encoder.h"
#include "signal/sample_sink.h"

namespace bandlauf {

template <class Player>
class TLiveSink : public TSampleSink {
public:
  // Called after each buffer has been handed over: buffers and samples so far.
  using TProgress = std::function<void(std::int32_t buffers, std::int64_t samples)>;

  // A hand-over waits while the player holds this much pending time or more,
  static constexpr std::int32_t MSecLimit = 500;
  // but never while less than this much handed-over signal is still unplayed (one byte
  // per sample): late in a long run the pending time alone would let the queue run dry.
  static constexpr std::int64_t UnplayedLimit = 3 * SampleRate;
  // How long one pass of the wait sleeps at most before pumping again.
  static constexpr std::chrono::milliseconds WaitSlice{20};

  // cookie is the cancel token (GlobalCookie); pump handles the window's pending
  // events once and returns.
  TLiveSink(Player& player, std::uint16_t& cookie, std::function<void()> pump, TProgress progress = {})
      : FPlayer(player), FCookie(cookie), FPump(std::move(pump)), FProgress(std::move(progress)) {}

  // Waits for room in the player's queue (WaitForRoom); a change of the token by anyone
  // else ends the run: the buffer is dropped and false returned. Otherwise the buffer
  // goes to the player with its ordinal in this run as its time figure, and the first
  // one starts playback.
  bool TakeSamples(const std::uint8_t* buf, std::int32_t count) override {
    if (!WaitForRoom()) return false;
    const std::int32_t msec = FFirstOrdinal + FBuffers;  // buffers * 22050 / 22050
    FPlayer.Write(buf, count, msec);
    ++FBuffers;
    FSamples += count;
    if (FPlayer.Mode() == decltype(FPlayer.Mode())::asWaiting) FPlayer.StartPlaying();
    if (FProgress) FProgress(FBuffers, FSamples);
    return true;
  }

  // Advances the token, then pumps (and sleeps between pumps while the player holds
  // MSecLimit or more and at least UnplayedLimit of unplayed signal). False when the
  // token was changed by anyone else meanwhile.
  bool WaitForRoom() {
    FCookie = static_cast<std::uint16_t>(FCookie + 1);
    const std::uint16_t mine = FCookie;
    for (;;) {
      if (FPump) FPump();
      if (FCookie != mine) return false;
      if (FPlayer.MSecPending() < MSecLimit || FPlayer.BytesPending() < UnplayedLimit) return true;
      FPlayer.WaitForDone(WaitSlice);
    }
  }

  // Samples handed to the player by this sink so far.
  std::int64_t SamplesHandedOver() const { return FSamples; }

  // For tests of long runs: the time figures start at this ordinal, as if that many
  // buffers had gone before.
  void SetFirstOrdinal(std::int32_t ordinal) { FFirstOrdinal = ordinal; }

private:
  Player& FPlayer;
  std::uint16_t& FCookie;
  std::function<void()> FPump;
  TProgress FProgress;
  std::int32_t FBuffers = 0;
  std::int64_t FSamples = 0;
  std::int32_t FFirstOrdinal = 0;
};

}  // namespace bandlauf
