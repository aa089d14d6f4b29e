#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/result.h"

namespace tessary {

// Payloads posted by the design-tool plugin, waiting for the interface's next take. Each entry
// is the text of one JSON value that has already been validated, kept in the buffer it arrived
// in, so a large payload costs about its own size and is never copied on its way through.
// Used by: bridge connection threads (push) and the main thread (take).
class BridgeQueue {
 public:
  // Appends the JSON text that starts at `offset` of `buffer` and runs to its end. A buffer
  // with spare capacity lets the take answer without copying. Fails only when the lock is
  // unusable.
  Status push(std::string buffer, size_t offset = 0);
  // Moves every queued text out, oldest first.
  Result<std::vector<std::string>> take();
  // The queued texts spliced into one JSON array, oldest first; the queue is left empty.
  Result<std::string> take_as_json_array();

 private:
  struct Entry {
    std::string buffer;
    size_t offset;  // where the JSON text starts
  };
  Result<std::vector<Entry>> take_entries();

  std::mutex mutex_;
  std::vector<Entry> items_;  // guarded by mutex_
};

using SharedBridgeQueue = std::shared_ptr<BridgeQueue>;

}  // namespace tessary
