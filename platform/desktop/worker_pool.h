#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace tessary {

// Runs blocking tasks (Figma calls, gate waits, code exchanges) off the main thread. The pool
// grows whenever every worker is busy, so a task that sleeps at the request gate or stalls on
// the network never keeps another task waiting; idle workers linger a while, then exit.
// Used by: the main thread and loopback connection threads (submit), its own workers (run).
class WorkerPool {
 public:
  explicit WorkerPool(size_t max_idle = 4);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> task);

  // The process-wide pool.
  static WorkerPool& shared();

 private:
  // Shared with the workers, which may outlive the pool object.
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;  // guarded by mutex
    size_t idle = 0;                          // workers waiting for a task; guarded by mutex
    size_t max_idle = 0;
  };
  static void worker_loop(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
};

}  // namespace tessary
