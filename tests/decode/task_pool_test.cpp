// SPDX-License-Identifier: MIT
// The reading's threads: tasks run first, before what is queued, for work that others
// wait for.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "decode/task_pool.h"

using namespace bandlauf;

// A task that runs tasks first while long tasks are queued: all of them are run, on the
// threads that come free as well, and the caller takes none of the queued ones before its
// own are done (the joiner of a reading in pieces must not read a piece meanwhile).
TEST(TaskPool, TasksRunFirstAreDoneBeforeTheCallerTakesAnythingElse) {
  TTaskPool pool(3);
  std::mutex mutex;
  std::vector<std::thread::id> queuedOn;  // the threads that ran the queued tasks while RunFirst ran
  std::atomic<bool> inRunFirst{false};
  std::thread::id caller;
  std::atomic<int> ran{0};
  std::vector<TTaskPool::TTask> tasks;
  tasks.push_back([&](const TTaskPool::TAdd& add) {
    for (int i = 0; i < 6; ++i)
      add([&] {
        if (inRunFirst) {
          std::lock_guard lock(mutex);
          queuedOn.push_back(std::this_thread::get_id());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      });
    std::vector<std::function<void()>> first;
    for (int i = 0; i < 8; ++i)
      first.push_back([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++ran;
      });
    caller = std::this_thread::get_id();
    inRunFirst = true;
    pool.RunFirst(first);
    inRunFirst = false;
    EXPECT_EQ(ran.load(), 8);
  });
  pool.RunAll(tasks);
  for (const std::thread::id& id : queuedOn) EXPECT_NE(id, caller);
  // A task's exception comes out once the others are done.
  std::atomic<int> done{0};
  std::vector<std::function<void()>> failing{[&] { ++done; }, [] { throw std::runtime_error("Pfad"); }, [&] { ++done; }};
  EXPECT_THROW(pool.RunFirst(failing), std::runtime_error);
  EXPECT_EQ(done.load(), 2);
  std::vector<std::function<void()>> none;
  pool.RunFirst(none);
}
