// SPDX-License-Identifier: MIT
// The reading's threads.
#include "decode/task_pool.h"

#include <atomic>
#include <exception>
#include <memory>

namespace bandlauf {

// Worker threads and callers waiting in RunAll draw tasks from the front of one shared queue. One
// mutex guards the queue, the closing flag and the counters of each run, and one condition
// variable announces both new work and finished tasks, hence notify_all throughout.
TTaskPool::TTaskPool(std::size_t threads) {
  // A caller of RunAll works as well; a job started runs on one of these.
  for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i) FThreads.emplace_back([this] { Work(); });
}

TTaskPool::~TTaskPool() {
  {
    std::lock_guard lock(FMutex);
    FClosing = true;
  }
  FChanged.notify_all();
  for (std::thread& t : FThreads) t.join();
}

bool TTaskPool::RunOne(std::unique_lock<std::mutex>& lock) {
  if (FQueue.empty()) return false;
  std::function<void()> task = std::move(FQueue.front());
  FQueue.pop_front();
  // Unlocked while the task runs, since the task takes the mutex itself to queue more or to report
  // its end. Queued wrappers catch what their task throws, so the lock is taken again afterwards.
  lock.unlock();
  task();
  lock.lock();
  return true;
}

void TTaskPool::Work() {
  std::unique_lock lock(FMutex);
  for (;;) {
    if (RunOne(lock)) continue;
    // Looked at only once the queue is empty, so jobs still queued at destruction are run first.
    if (FClosing) return;
    FChanged.wait(lock);
  }
}

void TTaskPool::RunAll(std::vector<TTask>& tasks) {
  struct TGroup {
    std::size_t Left = 0;
    std::exception_ptr Error;
    TAdd Add;
  };
  auto group = std::make_shared<TGroup>();
  // Queues a task of the group (the lock held).
  const auto queue = [this, group](TTask task) {
    // Counted before the adding task has counted itself off, so Left can't reach 0 early: a single
    // task that adds two takes it from 1 to 3.
    ++group->Left;
    FQueue.push_back([this, group, task = std::move(task)] {
      std::exception_ptr error;
      try {
        task(group->Add);
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard done(FMutex);
      if (error && !group->Error) group->Error = error;
      --group->Left;
      FChanged.notify_all();
    });
  };
  group->Add = [this, queue](std::function<void()> task) {
    {
      std::lock_guard lock(FMutex);
      queue([task = std::move(task)](const TAdd&) { task(); });
    }
    FChanged.notify_all();
  };
  {
    std::lock_guard lock(FMutex);
    for (TTask& task : tasks) queue(std::move(task));
  }
  FChanged.notify_all();
  std::unique_lock lock(FMutex);
  // The task run here may belong to another run or to Start.
  while (group->Left > 0)
    if (!RunOne(lock)) FChanged.wait(lock);
  // Add holds queue, which holds the group; without this the cycle would never be freed.
  group->Add = nullptr;  // it holds the group
  if (group->Error) std::rethrow_exception(group->Error);
}

std::future<void> TTaskPool::Start(std::function<void()> job) {
  // Shared because std::function needs a copyable callable and a promise can only be moved.
  auto promise = std::make_shared<std::promise<void>>();
  std::future<void> done = promise->get_future();
  {
    std::lock_guard lock(FMutex);
    FQueue.push_back([promise, job = std::move(job)] {
      try {
        job();
        promise->set_value();
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
  }
  FChanged.notify_all();
  return done;
}

}  // namespace bandlauf
