#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "foundation/result.h"

namespace tessary {

class BridgeInbox;
class BridgePairing;
class BridgeTokens;
class LibraryInUse;
class Understanding;
struct AuthServiceConfig;

// What command dispatch needs of the platform: somewhere to run blocking bodies and a way back
// to the main thread, where every answer is delivered.
class CommandRuntime {
 public:
  virtual ~CommandRuntime() = default;
  virtual void run_async(std::function<void()> task) = 0;
  virtual void post_to_main(std::function<void()> task) = 0;
};

// What the commands work with; the services are missing where they are not offered.
struct CommandContext {
  CommandRuntime& runtime;
  LibraryInUse& library;
  // Where plugin payloads go, and the files saved from them since the page last looked.
  BridgeInbox* inbox = nullptr;
  // The login service's sessions and Figma calls, for a token sign-in inside the app.
  const AuthServiceConfig* login = nullptr;
  // The plugins paired with the bridge, and the pairing waiting for the designer.
  BridgeTokens* plugins = nullptr;
  BridgePairing* pairing = nullptr;
  // Search by meaning.
  Understanding* understanding = nullptr;
};

// A command's answer: the JSON text of its result, or its failure.
using CommandReply = std::function<void(Result<std::string>)>;

// Looks the command up by exact name, checks its arguments (a JSON object's text) and runs its
// body on the runtime; the answer comes on the main thread.
void dispatch_command(std::string_view name, std::string_view args_json, CommandContext& context, CommandReply reply);

}  // namespace tessary
