#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessary {

inline constexpr size_t kJsonPadding = 64;  // spare bytes a caller leaves past the text's end
inline constexpr size_t kMaxJsonDepth = 1024;

// Checks that `text` is exactly one JSON value (white space around it allowed), nested at most
// kMaxJsonDepth deep. Returns the parser's message, naming line and column, when it is not.
// When `padded` is true, the kJsonPadding bytes after the text are readable memory, which
// saves a copy of large payloads.
std::optional<std::string> json_syntax_error(std::string_view text, bool padded = false);

}  // namespace tessary
