// SPDX-License-Identifier: MIT
// Records the monitor of the private test server's null sink with parec, keeping for
// every chunk the moment it arrived.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace bandlauf {

class TMonitorRecorder {
public:
  using Clock = std::chrono::steady_clock;

  explicit TMonitorRecorder(const std::string& sink);
  ~TMonitorRecorder();

  // Waits until at least n samples have arrived; false after timeout.
  bool WaitForSamples(std::size_t n, std::chrono::milliseconds timeout);
  // Number of samples that had arrived at moment t.
  std::size_t SamplesAt(Clock::time_point t) const;
  std::vector<std::uint8_t> Samples() const;
  void Stop();

private:
  void Reader();

  pid_t FPid = -1;
  int FFd = -1;
  std::thread FThread;
  mutable std::mutex FMutex;
  std::vector<std::uint8_t> FData;
  std::vector<std::pair<Clock::time_point, std::size_t>> FArrivals;
};

}  // namespace bandlauf
