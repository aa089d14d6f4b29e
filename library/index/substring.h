#pragma once

#include <cstddef>
#include <string_view>

namespace tessary::library {

// Whether `needle` occurs in `haystack`, byte for byte. Search's hot loop: for folded UTF-8 a
// byte match is a character match, since no character's bytes begin inside another's.
[[nodiscard]] bool contains(std::string_view haystack, std::string_view needle);

// Bytes past its end that `contains_padded` may read (and ignore).
inline constexpr size_t kSearchPadding = 64;
// The same for a haystack followed by kSearchPadding readable bytes, as the index keeps its
// texts: the whole text is read in blocks, with no slow path for its last bytes.
[[nodiscard]] bool contains_padded(std::string_view haystack, std::string_view needle);
// Where `needle` first stands in such a haystack, or std::string_view::npos.
[[nodiscard]] size_t find_padded(std::string_view haystack, std::string_view needle);

}  // namespace tessary::library
