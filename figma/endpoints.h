#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The Figma REST reads the app makes, each composed here alone: its path under /v1, its
// parameters and their limits. The token route's commands and the login service's session
// route both ask for these paths.
namespace tessary::figma {

// Node ids asked for in one nodes or images read; longer lists are cut, not refused.
inline constexpr size_t kMaxNodeIds = 20;
inline constexpr uint32_t kDefaultNodesDepth = 1;

[[nodiscard]] std::string me_path();
// The whole file, or its tree down to `depth` levels.
[[nodiscard]] std::string file_path(std::string_view file_key, std::optional<uint32_t> depth = std::nullopt);
[[nodiscard]] std::string file_meta_path(std::string_view file_key);
[[nodiscard]] std::string file_nodes_path(std::string_view file_key, const std::vector<std::string>& node_ids,
                                          std::optional<uint32_t> depth);
// JPEG renders at a scale held between 0.5 and 1 (1 when absent or not a number).
[[nodiscard]] std::string images_path(std::string_view file_key, const std::vector<std::string>& node_ids,
                                      std::optional<double> scale);
[[nodiscard]] std::string team_projects_path(std::string_view team_id);
[[nodiscard]] std::string project_files_path(std::string_view project_id);

// "1:2,3:4" as the list of ids it names.
[[nodiscard]] std::vector<std::string> split_node_ids(std::string_view joined);

}  // namespace tessary::figma
