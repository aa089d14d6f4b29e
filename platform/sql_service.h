#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/result.h"
#include "platform/sql_bridge.h"

namespace tessary {

// Runs the SQL bridge on one thread of its own, in the order messages arrive, so a long save
// or a large select never blocks the window. Used by: the main thread (submit); its worker.
class SqlService {
 public:
  explicit SqlService(std::unique_ptr<SqlBridge> bridge);
  SqlService(const SqlService&) = delete;
  SqlService& operator=(const SqlService&) = delete;

  // `done` runs on the SQL thread; callers hop back to their own thread from there.
  void submit(std::string message, std::function<void(Result<std::string>)> done);

 private:
  void run();

  std::unique_ptr<SqlBridge> bridge_;  // used only by the SQL thread
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<std::string, std::function<void(Result<std::string>)>>> queue_;  // guarded by mutex_
};

}  // namespace tessary
