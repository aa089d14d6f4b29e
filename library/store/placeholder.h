#pragma once

#include <string>
#include <string_view>

namespace tessary::library {

// The thumbnail of a frame without one: a gradient whose colour depends only on the node id
// (its length and first character in UTF-16 units), so a frame keeps its colour across saves.
[[nodiscard]] std::string placeholder_thumb(std::string_view node_id);

// Whether a thumbnail text is exactly one of the placeholder gradients, rather than an image
// or anything else a style could be made to fetch.
[[nodiscard]] bool is_placeholder_thumb(std::string_view thumb);

}  // namespace tessary::library
