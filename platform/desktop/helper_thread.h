#pragma once

#include <pthread.h>
#include <sched.h>

#include <functional>

namespace tessary {

// A thread for one piece of work that starts on another CPU than its creator's, where there is
// one: left to itself, the scheduler often starts a new thread on its creator's CPU and moves it
// only after a few milliseconds, most of a short piece of work. Once running, it may go anywhere
// its creator may. Joined when it goes.
class HelperThread {
 public:
  // Throws std::system_error when no thread can be started.
  explicit HelperThread(std::function<void()> work);
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;
  ~HelperThread() { join(); }

  void join();

 private:
  static void* run(void* self);

  std::function<void()> work_;
  cpu_set_t everywhere_{};
  bool widen_ = false;  // started away from its creator's CPU: free to go anywhere once running
  pthread_t thread_{};
  bool joinable_ = true;
};

}  // namespace tessary
