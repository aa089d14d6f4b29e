#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessary {

// The answer (status line, headers, body) of the login service to one request text.
std::string auth_response(std::string_view request_text);

// Reads one request in a single read and answers it.
void handle_auth_connection(int fd);

// Listens on 127.0.0.1:8787 (or `port`, for tests) on a detached thread of its own; returns
// the bound port or 0.
uint16_t start_auth_server(uint16_t port = 8787);

}  // namespace tessary
