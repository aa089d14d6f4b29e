#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loopback/bridge/bridge_pairing.h"
#include "loopback/http/http.h"

namespace tessary {

// Why an import was not taken: the status line and the message to answer with.
struct ImportRefusal {
  std::string_view status;
  std::string message;
};

// What the bridge does with an import whose body is sound JSON: saves it into the library from
// the buffer it arrived in (its JSON text starts at `offset`, with room to read past its end).
// Nothing once it is saved, else why not. Called on the request's own thread.
using PayloadImporter = std::function<std::optional<ImportRefusal>(std::string buffer, size_t offset)>;

// Bytes past a body's end that the importer may read.
inline constexpr size_t kImportPadding = 64;

inline constexpr std::string_view kPairFirstBody = R"({"ok":false,"error":"Pair the plugin with Tessary first."})";
inline constexpr std::string_view kNotAllowedBody = R"({"ok":false,"error":"Tessary did not allow this plugin."})";

struct BridgeConfig {
  uint16_t port = 43117;  // 0 picks a free port (tests)
  PayloadImporter import;
  // Whether an import's bearer token may send: a paired plugin's, or the per-launch secret.
  std::function<bool(std::string_view token)> admits;
  // Asks the designer to pair a plugin and waits for the answer; empty: no pairing here.
  std::function<PairingAnswer(PairingRequest)> pair;
  // Host header values accepted ("127.0.0.1:43117", "localhost:43117"); filled from the bound
  // port when empty.
  std::vector<std::string> allowed_hosts;
};

// The answer to a request whose head alone turns it down (a foreign Host or Origin, an import
// without a paired token or not declared JSON, a pairing too large to be one), before any of
// its body is read; nothing when the body may be read.
std::optional<std::string> bridge_head_refusal(std::string_view head, const BridgeConfig& config);

// The answer (status line, headers, body) to one complete bridge request. A payload moves out
// of `request` into the importer.
std::string bridge_response(http::FramedRead& request, const BridgeConfig& config);

// Reads one framed request from the connection, answers it and returns.
void handle_bridge_connection(int fd, const BridgeConfig& config);

// Listens on 127.0.0.1:<config.port>; returns the bound port or 0.
uint16_t start_bridge_server(BridgeConfig config);

}  // namespace tessary
