#pragma once

#include <string>

namespace tessary {

// A setting from the environment: the variable's value, or `fallback` when it is unset or empty.
// Read on every call, so tests can point a running process elsewhere.
[[nodiscard]] std::string env_or(const char* name, const char* fallback);

// The text without the slashes at its end ("https://x/" reads as "https://x").
[[nodiscard]] std::string without_trailing_slash(std::string text);

}  // namespace tessary
