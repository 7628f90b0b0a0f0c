// SPDX-License-Identifier: MIT
// The live run: the signal of a tape image through the player to the sound server,
// paced, played out to its last sample and checked. The window and the CLI share it;
// they only supply the pump (their event handling) and the progress display.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "audio/async_player.h"
#include "signal/encoder.h"
#include "signal/live_sink.h"
#include "tape/tape_image.h"

namespace bandlauf {

class TLiveRun {
public:
  // Handles pending events once and returns: the window's event loop, the CLI's check
  // for Ctrl+C. Whatever ends the run (a stop request) changes the token.
  using TPump = std::function<void()>;
  // Samples the sound server has played so far, after each pump.
  using TProgress = std::function<void(std::int64_t playedSamples)>;

  // cookie is the cancel token (GlobalCookie); the run advances it with every buffer
  // and ends when anyone else changes it.
  TLiveRun(TAsyncPlayer& player, TEncoder& encoder, std::uint16_t& cookie, TPump pump, TProgress progress = {});

  // Called once the signal has been heard to its end and the device found well, before
  // gaps in it are reported (the CLI closes the player and completes its progress line).
  std::function<void()> Finished;
  // How long one pass of the play-out loop sleeps at most between pumps.
  std::chrono::milliseconds PlayOutSlice = TLiveSink<TAsyncPlayer>::WaitSlice;

  // Opens the player, runs the signal of image with the timing `timing` into it and
  // waits until it has been played. Returns false when the token changed (the run or
  // its play-out was stopped); true when the signal was heard to its end. Raises the
  // device's failures, also one that happened during the play-out, and the dropout
  // message when the signal had gaps. The player stays open unless Finished closes it.
  bool Play(const TKCBinaryFile& image, TTimingId timing);

private:
  void PumpOnce();

  TAsyncPlayer& FPlayer;
  TEncoder& FEncoder;
  std::uint16_t& FCookie;
  TPump FPump;
  TProgress FProgress;
};

}  // namespace bandlauf
