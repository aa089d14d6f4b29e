#pragma once

#include <chrono>
#include <cstdint>

namespace tessary {

// Whole seconds since the Unix epoch by the system clock; 0 for a clock set before it.
inline int64_t unix_seconds_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : static_cast<int64_t>(seconds);
}

}  // namespace tessary
