#pragma once

#include <cstdint>
#include <string>

#include "loopback/bridge_queue.h"
#include "loopback/http.h"

namespace tessary {

// The answer (status line, headers, body) to one complete bridge request. A payload moves
// out of `request` into the queue.
std::string bridge_response(http::FramedRead& request, BridgeQueue& queue);

// Reads one framed request from the connection, answers it and returns.
void handle_bridge_connection(int fd, BridgeQueue& queue);

// Listens on 127.0.0.1:43117 (or `port`, for tests); returns the bound port or 0.
uint16_t start_bridge_server(SharedBridgeQueue queue, uint16_t port = 43117);

}  // namespace tessary
