#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "foundation/result.h"

namespace tessary {

namespace library {
class Library;
}
class BridgePairing;
class BridgeTokens;
struct AuthServiceConfig;

// What command dispatch needs of the platform: somewhere to run blocking bodies and a way back
// to the main thread, where every answer is delivered.
class CommandRuntime {
 public:
  virtual ~CommandRuntime() = default;
  virtual void run_async(std::function<void()> task) = 0;
  virtual void post_to_main(std::function<void()> task) = 0;
};

// What the commands work with.
struct CommandContext {
  CommandRuntime& runtime;
  library::Library* library = nullptr;  // none when the library could not be opened
  std::string library_error;            // why not
  std::string library_state = R"({"state":"open"})";  // what library_status answers
  // Opens a fresh library in place of one that could not be opened; none where that is not offered.
  std::function<Result<library::Library*>()> start_fresh = nullptr;
  // How the background fetch of thumbnails stands, as {"remaining":N,"kept":N}.
  std::function<std::string()> thumbnail_status = nullptr;
  // The login service's sessions and Figma calls, for a token sign-in inside the app.
  const AuthServiceConfig* login = nullptr;
  // The plugins paired with the bridge, and the pairing waiting for the designer.
  BridgeTokens* plugins = nullptr;
  BridgePairing* pairing = nullptr;
};

// A command's answer: the JSON text of its result, or the plain failure text.
using CommandReply = std::function<void(Result<std::string>)>;

// Looks the command up by exact name, checks its arguments (a JSON object's text) and runs its
// body on the runtime; the answer comes on the main thread.
void dispatch_command(std::string_view name, std::string_view args_json, CommandContext& context,
                      CommandReply reply);

}  // namespace tessary
