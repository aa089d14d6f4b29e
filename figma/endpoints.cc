#include "figma/endpoints.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "figma/url_encoding.h"

namespace tessary::figma {
namespace {

// The first kMaxNodeIds ids, comma-separated, written into the query with ":" and "," readable.
std::string ids_query(const std::vector<std::string>& node_ids) {
  std::string joined;
  for (size_t i = 0; i < node_ids.size() && i < kMaxNodeIds; ++i) {
    if (i > 0) joined += ',';
    joined += node_ids[i];
  }
  return encode_query_text(joined);
}

// A scale between 0.5 and 1 in the shortest form that reads back as the same double: "1", "0.5".
std::string scale_text(std::optional<double> scale) {
  double value = scale.value_or(1.0);
  if (std::isnan(value)) value = 1.0;
  value = std::clamp(value, 0.5, 1.0);
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;  // 32 characters always hold a double in [0.5, 1]
  return std::string(buffer, end);
}

}  // namespace

std::string me_path() { return "/me"; }

std::string file_path(std::string_view file_key, std::optional<uint32_t> depth) {
  std::string path = "/files/" + encode_path_segment(file_key);
  if (depth) path += "?depth=" + std::to_string(*depth);
  return path;
}

std::string file_meta_path(std::string_view file_key) { return "/files/" + encode_path_segment(file_key) + "/meta"; }

std::string file_nodes_path(std::string_view file_key, const std::vector<std::string>& node_ids,
                            std::optional<uint32_t> depth) {
  return "/files/" + encode_path_segment(file_key) + "/nodes?ids=" + ids_query(node_ids) +
         "&depth=" + std::to_string(depth.value_or(kDefaultNodesDepth));
}

std::string images_path(std::string_view file_key, const std::vector<std::string>& node_ids,
                        std::optional<double> scale) {
  return "/images/" + encode_path_segment(file_key) + "?ids=" + ids_query(node_ids) + "&format=jpg&scale=" +
         scale_text(scale);
}

std::string team_projects_path(std::string_view team_id) {
  return "/teams/" + encode_path_segment(team_id) + "/projects";
}

std::string project_files_path(std::string_view project_id) {
  return "/projects/" + encode_path_segment(project_id) + "/files";
}

std::vector<std::string> split_node_ids(std::string_view joined) {
  std::vector<std::string> ids;
  while (!joined.empty()) {
    size_t comma = joined.find(',');
    std::string_view id = joined.substr(0, comma);
    if (!id.empty()) ids.emplace_back(id);
    if (comma == std::string_view::npos) break;
    joined.remove_prefix(comma + 1);
  }
  return ids;
}

}  // namespace tessary::figma
