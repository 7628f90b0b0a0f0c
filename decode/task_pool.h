// SPDX-License-Identifier: MIT
// Threads for reading: the tasks of a reading in pieces (decode/piece_reading.h) and
// whole recordings run on a fixed number of threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace bandlauf {

// A caller that waits for its tasks runs queued tasks meanwhile, so that a task may run
// tasks of its own and wait for them without tying up a thread.
class TTaskPool {
public:
  // threads: how many tasks run at once (at least 1), the callers waiting included.
  explicit TTaskPool(std::size_t threads);
  ~TTaskPool();
  TTaskPool(const TTaskPool&) = delete;
  TTaskPool& operator=(const TTaskPool&) = delete;

  // A task of RunAll: it may add more to the same run through add.
  using TAdd = std::function<void(std::function<void()> task)>;
  using TTask = std::function<void(const TAdd& add)>;
  // Runs every task, and those they add, and returns when all are done; the first
  // exception a task raised comes out of it (after the others are done).
  void RunAll(std::vector<TTask>& tasks);
  // Starts job on one of the threads.
  std::future<void> Start(std::function<void()> job);

private:
  void Work();
  // Runs one queued task if there is one; false when the queue was empty.
  bool RunOne(std::unique_lock<std::mutex>& lock);

  std::mutex FMutex;
  std::condition_variable FChanged;
  std::deque<std::function<void()>> FQueue;
  bool FClosing = false;
  std::vector<std::thread> FThreads;
};

}  // namespace bandlauf
