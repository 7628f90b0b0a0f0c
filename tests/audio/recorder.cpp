// SPDX-License-Identifier: MIT
// Records the private test server's null-sink monitor with parec, stamping each chunk's arrival.
#include "recorder.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

using namespace bandlauf;

// Runs parec as a child process with its output on a pipe, while a reader thread appends the bytes
// to FData and the running totals to FArrivals. FMutex guards both, so callers can query during
// the recording. One byte is one sample. Stop ends the child, which ends the pipe and with it the
// thread.
extern char** environ;

TMonitorRecorder::TMonitorRecorder(const std::string& sink) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  const std::string device = sink + ".monitor";
  const char* argv[] = {"parec",      "--raw", "--format=u8", "--rate=22050", "--channels=1",
                        "--latency-msec=10", "-d", device.c_str(), nullptr};
  const int rc = posix_spawnp(&FPid, "parec", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or read would never report the end after parec exits and
  // Stop would hang in join.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    throw std::runtime_error("parec konnte nicht gestartet werden");
  }
  FFd = fds[0];
  FThread = std::thread([this] { Reader(); });
}

TMonitorRecorder::~TMonitorRecorder() { Stop(); }

void TMonitorRecorder::Reader() {
  std::uint8_t buf[512];
  for (;;) {
    const ssize_t n = read(FFd, buf, sizeof buf);
    if (n <= 0) return;
    // Taken before the lock, so that waiting for it does not make the chunk look late.
    const auto now = Clock::now();
    std::lock_guard lock(FMutex);
    FData.insert(FData.end(), buf, buf + n);
    FArrivals.emplace_back(now, FData.size());
  }
}

bool TMonitorRecorder::WaitForSamples(std::size_t n, std::chrono::milliseconds timeout) {
  const auto until = Clock::now() + timeout;
  while (Clock::now() < until) {
    {
      std::lock_guard lock(FMutex);
      if (FData.size() >= n) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Counts whole chunks: with totals 512 and 1024 stamped at t1 and t2, a time between them gives
// 512, one before t1 gives 0.
std::size_t TMonitorRecorder::SamplesAt(Clock::time_point t) const {
  std::lock_guard lock(FMutex);
  std::size_t count = 0;
  for (const auto& [when, total] : FArrivals) {
    if (when > t) break;
    count = total;
  }
  return count;
}

std::vector<std::uint8_t> TMonitorRecorder::Samples() const {
  std::lock_guard lock(FMutex);
  return FData;
}

// Joins before closing FFd because Reader still uses it. The reset members let the destructor call
// this again without effect.
void TMonitorRecorder::Stop() {
  if (FPid > 0) {
    kill(FPid, SIGTERM);
    int status;
    waitpid(FPid, &status, 0);
    FPid = -1;
  }
  if (FThread.joinable()) FThread.join();
  if (FFd >= 0) {
    close(FFd);
    FFd = -1;
  }
}
