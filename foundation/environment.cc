/*
 * Small helpers for settings text; each returns a string of its own, so no caller holds a pointer
 * into the environment, which setenv may change.
 */
#include "foundation/environment.h"

#include <cstdlib>

namespace tessary {

std::string env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return (value != nullptr && value[0] != '\0') ? std::string(value) : std::string(fallback);
}

std::string without_trailing_slash(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace tessary
