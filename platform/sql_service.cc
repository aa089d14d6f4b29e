#include "platform/sql_service.h"

#include <thread>

namespace tessary {

SqlService::SqlService(std::unique_ptr<SqlBridge> bridge) : bridge_(std::move(bridge)) {
  std::thread([this] { run(); }).detach();
}

void SqlService::submit(std::string message, std::function<void(Result<std::string>)> done) {
  {
    std::lock_guard lock(mutex_);
    queue_.emplace_back(std::move(message), std::move(done));
  }
  wake_.notify_one();
}

void SqlService::run() {
  for (;;) {
    std::pair<std::string, std::function<void(Result<std::string>)>> item;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !queue_.empty(); });
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    Result<std::string> result = fail("SQL bridge failure");
    try {
      result = bridge_->handle_owned_message(item.first);
    } catch (const std::exception& error) {
      result = fail(error.what());
    }
    item.second(std::move(result));
  }
}

}  // namespace tessary
