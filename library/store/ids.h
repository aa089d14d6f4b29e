#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessary::library {

// Library row ids are composed from the workspace and Figma's own ids, never generated, so
// saving the same file again lands on the same rows.
[[nodiscard]] std::string file_row_id(std::string_view workspace_id, std::string_view file_key);
// Page and frame rows both hang off the file row id, followed by Figma's node id.
[[nodiscard]] std::string node_row_id(std::string_view file_id, std::string_view node_id);

// A 64-bit hash of a node row id, made from its parts or from the whole id alike, for sets of
// many frames that build no strings.
[[nodiscard]] uint64_t node_row_hash(std::string_view file_id, std::string_view node_id);
[[nodiscard]] uint64_t node_row_hash(std::string_view row_id);

// Search events and sync jobs: the prefix and a random version-4 UUID.
[[nodiscard]] std::string new_event_id(std::string_view prefix);

}  // namespace tessary::library
