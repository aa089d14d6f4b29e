#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tessary {

struct ListenerConfig {
  uint16_t port = 0;  // 0 picks a free port (tests)
  std::string bind_failure_line;
  // Connections served at once, each on a thread; the others wait their turn. Room for a crowd
  // of slow senders and the requests that come beside them.
  size_t max_connections = 128;
  // How long a connection may wait for its first bytes, costing no thread, before it is closed.
  std::chrono::milliseconds first_bytes_time{10'000};
  // Idle time-out of each read and write on a connection being served: a connection that makes
  // no progress for this long is closed.
  int io_timeout_seconds = 10;
  // Runs on the listener thread with the bound port, before start_listener returns.
  std::function<void(uint16_t)> on_port;
  // Runs on the listener thread after the bind and before the first accept.
  std::function<void()> on_bound;
};

// Binds 127.0.0.1:<port> and serves each connection, once its first bytes arrive, on a thread
// with `handle`, which reads one request and writes one response; the connection is closed
// afterwards. Runs on a detached thread. Returns the bound port, or 0 when the bind failed (the failure line has
// been written to standard error).
uint16_t start_listener(ListenerConfig config, std::function<void(int fd)> handle);

}  // namespace tessary
