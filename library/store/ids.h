#pragma once

#include <string>
#include <string_view>

namespace tessary::library {

// Library row ids are composed from the workspace and Figma's own ids, never generated, so
// saving the same file again lands on the same rows.
[[nodiscard]] std::string file_row_id(std::string_view workspace_id, std::string_view file_key);
// Page and frame rows both hang off the file row id, followed by Figma's node id.
[[nodiscard]] std::string node_row_id(std::string_view file_id, std::string_view node_id);

// Search events and sync jobs: the prefix and a random version-4 UUID.
[[nodiscard]] std::string new_event_id(std::string_view prefix);

// The thumbnail of a frame without one: a gradient whose colour depends only on the node id
// (its length and first character in UTF-16 units), so a frame keeps its colour across saves.
[[nodiscard]] std::string placeholder_thumb(std::string_view node_id);

// Whether a thumbnail text is exactly one of the placeholder gradients, rather than an image
// or anything else a style could be made to fetch.
[[nodiscard]] bool is_placeholder_thumb(std::string_view thumb);

}  // namespace tessary::library
