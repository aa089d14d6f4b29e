#include "figma/endpoints.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "figma/settings.h"
#include "figma/url_encoding.h"

namespace tessary::figma::endpoint {

std::string api_url(std::string_view path) { return api_base() + "/v1" + std::string(path); }

std::string me() { return "/me"; }

std::string file(std::string_view file_key, std::optional<std::string_view> depth) {
  std::string path = "/files/" + encode_path_segment(file_key);
  if (depth) path += "?depth=" + std::string(*depth);
  return path;
}

std::string file_meta(std::string_view file_key) { return file(file_key) + "/meta"; }

std::string file_nodes(std::string_view file_key, std::string_view query) {
  return file(file_key) + "/nodes?" + std::string(query);
}

std::string images(std::string_view file_key, std::string_view ids, std::string_view scale) {
  return "/images/" + encode_path_segment(file_key) + "?ids=" + std::string(ids) +
         "&format=jpg&scale=" + std::string(scale);
}

std::string team_projects(std::string_view team_id) { return "/teams/" + encode_path_segment(team_id) + "/projects"; }

std::string project_files(std::string_view project_id) {
  return "/projects/" + encode_path_segment(project_id) + "/files";
}

std::string limited_node_ids(const std::vector<std::string>& node_ids) {
  std::string joined;
  for (size_t i = 0; i < node_ids.size() && i < kMaxNodeIds; ++i) {
    if (i > 0) joined += ',';
    joined += node_ids[i];
  }
  return joined;
}

std::string render_scale(std::optional<double> scale) {
  double value = scale.value_or(1.0);
  if (std::isnan(value)) value = 1.0;
  value = std::clamp(value, 0.5, 1.0);
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;  // 32 characters always hold a double in [0.5, 1]
  return std::string(buffer, end);
}

}  // namespace tessary::figma::endpoint
