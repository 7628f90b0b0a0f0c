// The asynchronous wave player: queues PCM buffers on the device, holds playback back
// after Open until StartPlaying, stops, and counts the audio still pending.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "audio/wave_device.h"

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

  // Sleeps until a done notification arrives or timeout has passed.
  void WaitForDone(std::chrono::milliseconds timeout);
};

// The sound server backend (PulseAudio / PipeWire through libpulse).
std::shared_ptr<TWaveOutDevice> CreatePulseDevice();
