#pragma once

// What both engine modules do at their plain C calls: a failure or anything thrown becomes the
// error sentence, and the call answers non-zero.
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "foundation/result.h"

namespace tessary::meaning {

inline void say(char* error, size_t error_size, const std::string& text) {
  if (error == nullptr || error_size == 0) return;
  size_t n = std::min(text.size(), error_size - 1);
  std::memcpy(error, text.data(), n);
  error[n] = '\0';
}

template <typename Work>
int guarded(char* error, size_t error_size, Work work) noexcept {
  try {
    Status done = work();
    if (!done) {
      say(error, error_size, done.error());
      return 1;
    }
    return 0;
  } catch (const std::exception& thrown) {
    say(error, error_size, std::string("The meaning engine failed: ") + thrown.what());
  } catch (...) {
    say(error, error_size, "The meaning engine failed");
  }
  return 1;
}

}  // namespace tessary::meaning
