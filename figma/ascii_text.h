#pragma once

#include <string_view>

namespace tessary::figma {

// ASCII-only helpers for header and parameter text, where locale rules must not apply.

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// `text` without leading and trailing characters from `blanks`.
inline std::string_view trim_blanks(std::string_view text, std::string_view blanks) {
  size_t start = text.find_first_not_of(blanks);
  if (start == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(blanks);
  return text.substr(start, end - start + 1);
}

}  // namespace tessary::figma
