#include "figma/data_commands.h"

#include <charconv>
#include <cmath>

#include "foundation/settings.h"
#include "figma/figma_token.h"
#include "figma/gateway.h"
#include "figma/http_client.h"
#include "figma/json_check.h"
#include "figma/status_text.h"
#include "figma/time_limits.h"
#include "figma/url_encoding.h"

namespace tessary::figma {
namespace {

// The interface renders and reads nodes 20 at a time; longer lists are cut, not refused.
constexpr size_t kMaxNodeIds = 20;
constexpr uint32_t kDefaultNodesDepth = 1;
constexpr uint32_t kDefaultShallowDepth = 2;

// One authenticated GET whose 2xx answer must be one JSON value.
Result<std::string> get_json(const std::string& access_token, std::string url, TimeLimit time_limit,
                             std::string_view failure_prefix) {
  HttpRequest request;
  request.url = std::move(url);
  request.headers.push_back(bearer_header(access_token));
  request.time_limit = time_limit;
  Result<HttpResponse> sent = http_send(request);
  if (!sent) return fail(sent.error());
  HttpResponse& response = sent.value();
  if (response.status < 200 || response.status > 299) {
    return fail(std::string(failure_prefix) + " " + status_text(response.status) + ": " + response.body);
  }
  return checked_json(std::move(response.body));
}

std::string api_url(std::string_view path) { return figma_api_base() + "/v1" + std::string(path); }

std::string file_url(const std::string& file_key) { return api_url("/files/" + encode_path_segment(file_key)); }

std::string joined_ids(const std::vector<std::string>& node_ids) {
  std::string joined;
  for (size_t i = 0; i < node_ids.size() && i < kMaxNodeIds; ++i) {
    if (i > 0) joined += ',';
    joined += node_ids[i];
  }
  return joined;
}

// A scale between 0.5 and 1, written in the shortest form that reads back as the same double:
// "1", "0.5", "0.75".
std::string scale_text(std::optional<double> scale) {
  double value = scale.value_or(1.0);
  if (std::isnan(value)) value = 1.0;
  if (value < 0.5) value = 0.5;
  if (value > 1.0) value = 1.0;
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;  // 32 characters always hold a double in [0.5, 1]
  return std::string(buffer, end);
}

}  // namespace

Result<std::string> get_me(const std::string& access_token) {
  return get_json(access_token, api_url("/me"), current_time_limits().me, "Figma API returned");
}

Result<std::string> get_file(const std::string& access_token, const std::string& file_key) {
  return get_json(access_token, file_url(file_key), current_time_limits().file, "Figma API returned");
}

Result<std::string> get_file_shallow(const std::string& access_token, const std::string& file_key,
                                     std::optional<uint32_t> depth) {
  std::string url = file_url(file_key) + "?depth=" + std::to_string(depth.value_or(kDefaultShallowDepth));
  return get_json(access_token, std::move(url), current_time_limits().file_shallow, "Figma API returned");
}

Result<std::string> get_file_nodes(const std::string& access_token, const std::string& file_key,
                                   const std::vector<std::string>& node_ids, std::optional<uint32_t> depth) {
  std::string query = form_urlencode({{"ids", joined_ids(node_ids)},
                                      {"depth", std::to_string(depth.value_or(kDefaultNodesDepth))}});
  return get_json(access_token, file_url(file_key) + "/nodes?" + query, current_time_limits().file_nodes,
                  "Figma Nodes API returned");
}

Result<std::string> get_file_meta(const std::string& access_token, const std::string& file_key) {
  // Checks for changes run unattended: they wait their turn in the gate's metadata bucket and
  // carry Figma's Retry-After in a failure, as session reads do.
  auto answer = figma_get_with_token(FigmaToken{access_token, false}, "/files/" + encode_path_segment(file_key) + "/meta");
  if (!answer) return answer;
  return checked_json(std::move(answer.value()));
}

Result<std::string> get_images(const std::string& access_token, const std::string& file_key,
                               const std::vector<std::string>& node_ids, std::optional<double> scale) {
  std::string url = api_url("/images/" + encode_path_segment(file_key)) + "?ids=" +
                    encode_query_text(joined_ids(node_ids)) + "&format=jpg&scale=" + scale_text(scale);
  return get_json(access_token, std::move(url), current_time_limits().images, "Figma Images API returned");
}

Result<std::string> get_team_projects(const std::string& access_token, const std::string& team_id) {
  return get_json(access_token, api_url("/teams/" + encode_path_segment(team_id) + "/projects"),
                  current_time_limits().team_projects, "Figma Projects API returned");
}

Result<std::string> get_project_files(const std::string& access_token, const std::string& project_id) {
  return get_json(access_token, api_url("/projects/" + encode_path_segment(project_id) + "/files"),
                  current_time_limits().project_files, "Figma Project Files API returned");
}

}  // namespace tessary::figma
