// The native library behind a pipe, for the interface's tests and the search comparison: one
// JSON request per line on standard input, one answer per line on standard output, through the
// same command table the window uses.
//   {"id":1,"command":"library_search","args":{…}}      → {"id":1,"ok":true,"value":…}
//   {"id":2,"save":{"workspaceId":"…","payload":{…}}}   → {"id":2,"ok":true,"value":{"fileId":…}}
//   {"id":3,"bridge":{…}}                               → a payload as the plugin posts it
//   {"id":4,"clock":"2025-01-01T00:00:00.000Z"}         → the time every later write carries
// Failures answer {"id":…,"ok":false,"error":"…"}.
//   tessary_library_probe <database file>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "app/commands.h"
#include "app/library_in_use.h"
#include "app/plugin_payloads.h"
#include "foundation/json_text.h"
#include "foundation/timestamps.h"
#include "library/library.h"
#include "loopback/bridge/bridge_inbox.h"

using namespace tessary;
using nlohmann::json;

namespace {

// Runs every command body at once, on the reading thread: one request at a time.
class InlineRuntime final : public CommandRuntime {
 public:
  void run_async(std::function<void()> task) override { task(); }
  void post_to_main(std::function<void()> task) override { task(); }
};

void answer(const json& id, const Result<std::string>& result) {
  std::string line = "{\"id\":" + id.dump();
  if (result) {
    line += ",\"ok\":true,\"value\":" + result.value() + "}";
  } else {
    line += ",\"ok\":false,\"error\":" + json_string(result.error()) + "}";
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <database file>\n", argv[0]);
    return 2;
  }
  auto clock_text = std::make_shared<std::string>();
  LibraryInUse library(argv[1], now_timestamp(), std::nullopt,
                       [clock_text] { return clock_text->empty() ? now_timestamp() : *clock_text; });
  BridgeInbox inbox;
  recall_plugin_workspace(library, inbox);
  InlineRuntime runtime;
  CommandContext context{runtime, library, &inbox};

  for (std::string line; std::getline(std::cin, line);) {
    json request = json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!request.is_object()) continue;
    json id = request.value("id", json());
    if (request.contains("clock")) {
      *clock_text = request["clock"].is_string() ? request["clock"].get<std::string>() : "";
      answer(id, std::string("null"));
    } else if (request.contains("bridge")) {
      auto saved = save_plugin_payload(library, inbox, request["bridge"].dump(), 0);
      answer(id, saved ? Result<std::string>(json_string(saved.value())) : Result<std::string>(saved.failure()));
    } else if (request.contains("save")) {
      auto open = library.get();
      if (!open) {
        answer(id, open.failure());
        continue;
      }
      const json& save = request["save"];
      std::string workspace = save.value("workspaceId", "");
      std::string payload = save.contains("payload") ? save["payload"].dump() : std::string();
      auto saved = open.value()->save(std::move(payload), 0, workspace);
      answer(id, saved ? Result<std::string>("{\"fileId\":" + json_string(saved.value()) + "}")
                       : Result<std::string>(saved.failure()));
    } else {
      std::string name = request.value("command", "");
      std::string args = request.contains("args") ? request["args"].dump() : "{}";
      dispatch_command(name, args, context, [&id](Result<std::string> result) { answer(id, result); });
    }
  }
  return 0;
}
