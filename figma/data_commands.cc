#include "figma/data_commands.h"

#include "figma/answer_check.h"
#include "figma/endpoints.h"
#include "figma/figma_token.h"
#include "figma/gateway.h"
#include "figma/http_client.h"
#include "figma/status_text.h"
#include "figma/time_limits.h"
#include "figma/url_encoding.h"

namespace tessary::figma {
namespace {

// One authenticated GET whose 2xx answer must be one JSON value.
Result<std::string> get_json(const std::string& access_token, const std::string& path, TimeLimit time_limit,
                             std::string_view failure_prefix) {
  HttpRequest request;
  request.url = endpoint::api_url(path);
  request.headers.push_back(bearer_header(access_token));
  request.time_limit = time_limit;
  Result<HttpResponse> sent = http_send(request);
  if (!sent) return sent.failure();
  HttpResponse& response = sent.value();
  if (response.status < 200 || response.status > 299) {
    return answer_failure(response.status,
                          std::string(failure_prefix) + " " + status_text(response.status) + ": " + response.body,
                          response.header("retry-after").value_or(""));
  }
  return checked_json(std::move(response.body));
}

}  // namespace

Result<std::string> get_me(const std::string& access_token) {
  return get_json(access_token, endpoint::me(), current_time_limits().me, "Figma API returned");
}

Result<std::string> get_file(const std::string& access_token, const std::string& file_key) {
  return get_json(access_token, endpoint::file(file_key), current_time_limits().file, "Figma API returned");
}

Result<std::string> get_file_shallow(const std::string& access_token, const std::string& file_key,
                                     std::optional<uint32_t> depth) {
  std::string depth_text = std::to_string(depth.value_or(endpoint::kDefaultShallowDepth));
  return get_json(access_token, endpoint::file(file_key, depth_text), current_time_limits().file_shallow,
                  "Figma API returned");
}

Result<std::string> get_file_nodes(const std::string& access_token, const std::string& file_key,
                                   const std::vector<std::string>& node_ids, std::optional<uint32_t> depth) {
  std::string query = form_urlencode({{"ids", endpoint::limited_node_ids(node_ids)},
                                      {"depth", std::to_string(depth.value_or(endpoint::kDefaultNodesDepth))}});
  return get_json(access_token, endpoint::file_nodes(file_key, query), current_time_limits().file_nodes,
                  "Figma Nodes API returned");
}

Result<std::string> get_file_meta(const std::string& access_token, const std::string& file_key) {
  // Checks for changes run unattended: they wait their turn in the gate's metadata bucket and
  // carry Figma's Retry-After in a failure, as session reads do.
  auto answer = figma_get_with_token(FigmaToken{access_token, false}, endpoint::file_meta(file_key));
  if (!answer) return answer;
  return checked_json(std::move(answer.value()));
}

Result<std::string> get_images(const std::string& access_token, const std::string& file_key,
                               const std::vector<std::string>& node_ids, std::optional<double> scale) {
  std::string path = endpoint::images(file_key, encode_query_text(endpoint::limited_node_ids(node_ids)),
                                      endpoint::render_scale(scale));
  return get_json(access_token, path, current_time_limits().images, "Figma Images API returned");
}

Result<std::string> get_team_projects(const std::string& access_token, const std::string& team_id) {
  return get_json(access_token, endpoint::team_projects(team_id), current_time_limits().team_projects,
                  "Figma Projects API returned");
}

Result<std::string> get_project_files(const std::string& access_token, const std::string& project_id) {
  return get_json(access_token, endpoint::project_files(project_id), current_time_limits().project_files,
                  "Figma Project Files API returned");
}

}  // namespace tessary::figma
