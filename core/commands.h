#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "loopback/bridge_queue.h"

namespace tessary {

// What command dispatch needs of the platform: somewhere to run blocking bodies and a way back
// to the main thread, where every answer is delivered.
class CommandRuntime {
 public:
  virtual ~CommandRuntime() = default;
  virtual void run_async(std::function<void()> task) = 0;
  virtual void post_to_main(std::function<void()> task) = 0;
};

// A command's answer: the JSON text of its result, or the plain failure text.
using CommandReply = std::function<void(Result<std::string>)>;

// Looks the command up by exact name, checks its arguments (a JSON object's text) and runs it:
// synchronous commands answer before returning, asynchronous ones on the main thread later.
void dispatch_command(std::string_view name, std::string_view args_json, BridgeQueue& queue,
                      CommandRuntime& runtime, CommandReply reply);

}  // namespace tessary
