/*
 * Queues tasks under one mutex for detached workers, which drain the queue, wait idle for a while
 * and then exit. Submitting either wakes a waiting worker or starts a new one, and the state is
 * shared so that workers can finish after the pool is gone.
 */
#include "platform/desktop/worker_pool.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace tessary {

WorkerPool::WorkerPool(size_t max_idle) : state_(std::make_shared<State>()) { state_->max_idle = max_idle; }

WorkerPool& WorkerPool::shared() {
  static auto* pool = new WorkerPool();  // never destroyed: detached workers may outlive main
  return *pool;
}

void WorkerPool::submit(std::function<void()> task) {
  bool spawn = false;
  {
    std::lock_guard lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
    // A woken worker counts as idle until it retakes the lock, but its task is still queued too,
    // so the comparison holds: 3 tasks with 2 idle workers start a thread.
    spawn = state_->tasks.size() > state_->idle;
  }
  if (!spawn) {
    state_->wake.notify_one();
    return;
  }
  try {
    std::thread([state = state_] { worker_loop(state); }).detach();
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
}

void WorkerPool::worker_loop(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    while (!state->tasks.empty()) {
      auto task = std::move(state->tasks.front());
      state->tasks.pop_front();
      lock.unlock();
      try {
        task();
      } catch (...) {
        // Tasks report their own failures; nothing may escape a worker.
      }
      // Destroys the task's captures while unlocked; a destructor that calls submit would
      // otherwise deadlock.
      task = nullptr;
      lock.lock();
    }
    if (state->idle >= state->max_idle) return;
    ++state->idle;
    bool woken = state->wake.wait_for(lock, std::chrono::seconds(30), [&] { return !state->tasks.empty(); });
    --state->idle;
    if (!woken) return;
  }
}

}  // namespace tessary
