#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Figma's REST reads, each defined once: its path under /v1, the parameters it takes, and the
// limits the token route holds them to. Keys and ids in the path are encoded here. Query values
// arrive already written, because the two routes write them differently: the token route
// form-encodes node ids and clamps what it sends, the login service passes on what the
// interface asked for, which batches ids by 20 itself.
namespace tessary::figma::endpoint {

// At most this many node ids go into one nodes or images request on the token route.
inline constexpr size_t kMaxNodeIds = 20;
inline constexpr unsigned kDefaultNodesDepth = 1;
inline constexpr unsigned kDefaultShallowDepth = 2;

// The full address of a path under Figma's /v1 (the base address comes from settings).
[[nodiscard]] std::string api_url(std::string_view path);

[[nodiscard]] std::string me();
// "/files/K", or "/files/K?depth=D" with a depth.
[[nodiscard]] std::string file(std::string_view file_key, std::optional<std::string_view> depth = std::nullopt);
[[nodiscard]] std::string file_meta(std::string_view file_key);
// "/files/K/nodes?" followed by the written query ("ids=…&depth=…").
[[nodiscard]] std::string file_nodes(std::string_view file_key, std::string_view query);
// "/images/K?ids=I&format=jpg&scale=S": every render is a JPEG.
[[nodiscard]] std::string images(std::string_view file_key, std::string_view ids, std::string_view scale);
[[nodiscard]] std::string team_projects(std::string_view team_id);
[[nodiscard]] std::string project_files(std::string_view project_id);

// The first kMaxNodeIds ids joined by commas; longer lists are cut, not refused.
[[nodiscard]] std::string limited_node_ids(const std::vector<std::string>& node_ids);
// A render scale held between 0.5 and 1 (1 when absent or not a number), in the shortest form
// that reads back as the same double: "1", "0.5", "0.75".
[[nodiscard]] std::string render_scale(std::optional<double> scale);

}  // namespace tessary::figma::endpoint
