// SPDX-License-Identifier: MIT
// The asynchronous wave player: queues PCM buffers on the device, holds playback back
// after Open until StartPlaying, stops, and counts the audio still pending.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "audio/wave_device.h"

namespace bandlauf {

enum class TAsyncplayerMode : std::uint8_t { asClosed = 0, asWaiting = 1, asPlaying = 2 };

class TAsyncPlayer {
public:
  explicit TAsyncPlayer(std::shared_ptr<TWaveOutDevice> device);
  ~TAsyncPlayer();  // Close, then release the slot array
  TAsyncPlayer(const TAsyncPlayer&) = delete;
  TAsyncPlayer& operator=(const TAsyncPlayer&) = delete;

  void Open(std::int32_t SamplesPerSec, std::int32_t BitsPerSample, std::int32_t Channels);
  void Write(const void* Buf, std::int32_t ByteCount, std::int32_t MSec);
  void StartPlaying();
  void Stop();
  void Close();

  TAsyncplayerMode Mode() const;
  std::int32_t MSecPending() const;
  std::uint16_t PlayBufSize() const;
  std::int32_t MMResult() const;
  std::int32_t BuffersPending() const;
  // Sample bytes in slots that are in use (handed over or held back, not yet played).
  std::int64_t BytesPending() const;
  // Number of slots created since the last Stop (0 to WaveOutMaxBuffers).
  std::int32_t HeaderCount() const;

  // Raises the device's failure, if it failed since it was opened (closing the player
  // first, as for a refused write); nothing happens when no device is open.
  void CheckDevice();

  // No more data follows for now: the device plays everything queued to its end.
  // Nothing happens when no device is open.
  void PlayOut();
  // Bytes of this opening heard so far (since Open or the last Stop), as the device
  // reports them; after a failure or Close the last value heard. Falls back to the
  // bytes written less those pending when the device cannot tell.
  std::int64_t Position();
  // The gaps the device has heard since Open or the last Stop; after Close, those of
  // the last opening as last seen.
  TDropouts Dropouts();

  // Sleeps until a done notification arrives or timeout has passed.
  void WaitForDone(std::chrono::milliseconds timeout);

  static constexpr std::int32_t WaveOutSlots = 1000;      // entries of the slot array
  static constexpr std::int32_t WaveOutMaxBuffers = 998;  // slots ever used
  static constexpr std::int32_t AutoStartSlots = 989;     // held back above this, start
  static constexpr std::uintptr_t InUseMark = 0x80000000u;
  static constexpr std::uintptr_t ShareMask = 0x7FFFFFFFu;

private:
  // One buffer slot: the header the device sees and its data block.
  struct TSlot {
    WAVEHDR Header;
    std::unique_ptr<std::uint8_t[]> Data;
  };

  static void WaveOutCallback(HWAVEOUT handle, std::uint32_t msg, void* instance,
                              std::uintptr_t param1, std::uintptr_t param2);
  void HandleDone(WAVEHDR& header);
  void CheckOpen() const;
  void CheckResult();
  void ReleaseSlots();

  std::shared_ptr<TWaveOutDevice> FDevice;

  // Fields the notification side writes as well: only single atomic operations.
  std::int32_t FMMResult = 0;
  std::atomic<TAsyncplayerMode> FMode{TAsyncplayerMode::asClosed};
  std::atomic<std::int32_t> FMSecPending{0};
  std::uint16_t FPlayBufSize = 4096;
  std::atomic<HWAVEOUT> WaveOutHandle{0};
  std::int32_t WaveOutHeaderCount = 0;
  std::array<std::unique_ptr<TSlot>, WaveOutSlots> WaveOutHeaders;
  bool WaveOutSuspended = false;
  std::atomic<std::int32_t> WaveOutBuffersPending{0};
  std::atomic<std::int64_t> FBytesPending{0};
  // Bytes handed to the device since Open or Stop, and what it last reported.
  std::int64_t FBytesWritten = 0;
  std::int64_t FLastPosition = 0;
  TDropouts FLastDropouts;
  // Counts done notifications; WaitForDone sleeps on it.
  std::atomic<std::uint32_t> FDoneSignal{0};
};

// The sound server backend (PulseAudio / PipeWire through libpulse).
std::shared_ptr<TWaveOutDevice> CreatePulseDevice();

}  // namespace bandlauf
