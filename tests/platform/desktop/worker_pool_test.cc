/*
 * Checks that blocked tasks do not keep a new one waiting and that no task is lost or run twice,
 * using latches and futures instead of sleeps.
 */
#include "platform/desktop/worker_pool.h"

#include <gtest/gtest.h>

#include <future>
#include <latch>

namespace tessary {
namespace {

TEST(WorkerPool, ABlockedTaskNeverHoldsBackAnother) {
  WorkerPool pool;
  std::promise<void> release;
  // Shared, so that each sleeper can hold its own copy.
  auto released = release.get_future().share();
  std::latch blocked(2);
  for (int i = 0; i < 2; ++i) {
    pool.submit([&blocked, released] {
      blocked.count_down();
      released.wait();
    });
  }
  blocked.wait();  // both sleepers hold a worker each
  std::promise<int> quick;
  pool.submit([&quick] { quick.set_value(7); });
  EXPECT_EQ(quick.get_future().get(), 7);
  release.set_value();
}

TEST(WorkerPool, RunsEveryTaskOnceUnderLoad) {
  WorkerPool pool;
  constexpr int kTasks = 200;
  std::atomic<int> runs{0};
  std::latch done(kTasks);
  for (int i = 0; i < kTasks; ++i) {
    pool.submit([&] {
      // Counted before the latch drops, so the total is complete once wait() returns.
      runs.fetch_add(1);
      done.count_down();
    });
  }
  done.wait();
  EXPECT_EQ(runs.load(), kTasks);
}

}  // namespace
}  // namespace tessary
