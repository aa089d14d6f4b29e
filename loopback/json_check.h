#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessary {

inline constexpr size_t kMaxJsonDepth = 1024;

// Checks that `text` is exactly one JSON value (white space around it allowed), nested at most
// kMaxJsonDepth deep, without building a document. Returns a message naming the line and
// column of the first problem when it is not.
std::optional<std::string> json_syntax_error(std::string_view text);

}  // namespace tessary
