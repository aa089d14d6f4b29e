#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/result.h"
#include "platform/sqlite/sqlite.h"

namespace tessary::library {

// The library's one writer: runs writes one at a time on a thread of its own, each against the
// connection only it uses, and waits for the answer. It folds the write-ahead log into the file
// as writes pause, and once they have paused for `settle_after` it calls `settle`.
class Writer {
 public:
  Writer(sqlite::Database db, std::function<void()> settle);
  // Runs the writes already asked for, then stops.
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Runs `job` on the writer thread and gives its answer; a job that throws fails.
  template <typename T>
  Result<T> run(std::function<Result<T>(sqlite::Database&)> job);

  void settle_after(std::chrono::milliseconds quiet) { settle_after_ = quiet; }
  // Finishes the writes asked for and stops the thread; later writes fail.
  void stop();

 private:
  // Queues a job; false once the writer stops.
  bool post(std::function<void()> job);
  void loop();

  sqlite::Database db_;  // the writer thread's only
  std::function<void()> settle_;
  std::atomic<std::chrono::milliseconds> settle_after_{std::chrono::seconds(2)};

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;  // guarded by mutex_
  bool stopping_ = false;                   // guarded by mutex_
  std::thread thread_;
};

template <typename T>
Result<T> Writer::run(std::function<Result<T>(sqlite::Database&)> job) {
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto answer = promise->get_future();
  bool posted = post([this, promise, job = std::move(job)] {
    try {
      promise->set_value(job(db_));
    } catch (const std::exception& error) {
      promise->set_value(fail(std::string("The library failed: ") + error.what()));
    }
  });
  if (!posted) return fail("The library is closing");
  return answer.get();
}

}  // namespace tessary::library
