#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/result.h"

namespace tessary {

// Payloads posted by the design-tool plugin, waiting for the interface's next take. Each entry
// is the text of one JSON value that has already been validated, so a large payload costs
// about its own size. Used by: bridge connection threads (push) and the main thread (take).
class BridgeQueue {
 public:
  // Appends one validated JSON text; fails only when the lock is unusable.
  Status push(std::string json_text);
  // Moves every queued text out, oldest first.
  Result<std::vector<std::string>> take();
  // The queued texts spliced into one JSON array, oldest first; the queue is left empty.
  Result<std::string> take_as_json_array();

 private:
  std::mutex mutex_;
  std::vector<std::string> items_;  // guarded by mutex_
};

using SharedBridgeQueue = std::shared_ptr<BridgeQueue>;

}  // namespace tessary
