#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "loopback/http.h"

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

// The answer (status line, headers, body) to one complete bridge request. A payload moves out
// of `request` into the importer.
std::string bridge_response(http::FramedRead& request, const PayloadImporter& import);

// Reads one framed request from the connection, answers it and returns.
void handle_bridge_connection(int fd, const PayloadImporter& import);

// Listens on 127.0.0.1:43117 (or `port`, for tests); returns the bound port or 0.
uint16_t start_bridge_server(PayloadImporter import, uint16_t port = 43117);

}  // namespace tessary
