/*
 * Turns one local "/api/figma/" request into a Figma API path and fetches it for a signed-in
 * session. figma_proxy_answer settles the session first, then the optional numbers, then the
 * endpoint and its required values, and calls `get` last. A request refused along the way
 * therefore costs no fetch. Refusals and failures come back as a status with a JSON error body,
 * while a successful fetch passes its text through unchanged.
 */
#include "loopback/figma_proxy.h"

#include <charconv>
#include <optional>

#include "figma/endpoints.h"
#include "loopback/http_text.h"
#include "loopback/session_reads.h"

namespace tessary {
namespace {
ProxyAnswer bad_request(std::string_view body) { return {http::kBadRequest, std::string(body)}; }

// A number written whole in a query value; nothing for text that is not one.
template <typename Number>
std::optional<Number> parse_number(const std::string& text) {
  // from_chars stops at the first character it can't use, so the end pointer has to be checked as
  // well as the error. For a uint32_t, "2x" stops at "x" and gives nothing, and "4294967296" gives
  // nothing because it is out of range.
  Number value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}
}  // namespace

ProxyAnswer figma_proxy_answer(std::string_view target, SessionStore& sessions, const SessionGet& get) {
  // An absent parameter and an empty one both become "" here, so the checks below need only test
  // for emptiness.
  auto param = [&](const char* key) { return http::query_param(target, key).value_or(""); };
  auto session = sessions.connected_session_credential(param("state"));
  if (!session) return {http::kUnauthorized, R"({"ok":false,"error":"No connected Figma session"})"};
  if (session->expired) return {http::kUnauthorized, http::json_error_body(kSignInExpired)};

  // An absent or empty depth or scale takes the endpoint's default; other text is refused.
  std::optional<uint32_t> depth;
  // Depth and scale are checked before the endpoint is known, so bad text in either is refused
  // even where the endpoint makes no use of it.
  if (std::string text = param("depth"); !text.empty()) {
    depth = parse_number<uint32_t>(text);
    if (!depth) return bad_request(R"({"ok":false,"error":"Invalid depth"})");
  }
  std::optional<double> scale;
  if (std::string text = param("scale"); !text.empty()) {
    scale = parse_number<double>(text);
    if (!scale) return bad_request(R"({"ok":false,"error":"Invalid scale"})");
  }

  std::string path;
  // These are prefix tests, which lets the query string follow the path. Their order matters:
  // "/api/figma/file-meta" also starts with "/api/figma/file", so the longer name has to be tried
  // first or it would be answered as a whole-file request.
  if (target.starts_with("/api/figma/me")) {
    path = figma::me_path();
  } else if (target.starts_with("/api/figma/file-meta")) {
    std::string key = param("key");
    if (key.empty()) return bad_request(R"({"ok":false,"error":"Missing file key"})");
    path = figma::file_meta_path(key);
  } else if (target.starts_with("/api/figma/file")) {
    std::string key = param("key");
    if (key.empty()) return bad_request(R"({"ok":false,"error":"Missing file key"})");
    path = figma::file_path(key, depth);
  } else if (target.starts_with("/api/figma/nodes")) {
    std::string key = param("key"), ids = param("ids");
    if (key.empty() || ids.empty()) return bad_request(R"({"ok":false,"error":"Missing key or node ids"})");
    path = figma::file_nodes_path(key, figma::split_node_ids(ids), depth);
  } else if (target.starts_with("/api/figma/images")) {
    std::string key = param("key"), ids = param("ids");
    if (key.empty() || ids.empty()) return bad_request(R"({"ok":false,"error":"Missing key or node ids"})");
    path = figma::images_path(key, figma::split_node_ids(ids), scale);
  } else if (target.starts_with("/api/figma/team-projects")) {
    std::string team = param("teamId");
    if (team.empty()) return bad_request(R"({"ok":false,"error":"Missing team id"})");
    path = figma::team_projects_path(team);
  } else if (target.starts_with("/api/figma/project-files")) {
    std::string project = param("projectId");
    if (project.empty()) return bad_request(R"({"ok":false,"error":"Missing project id"})");
    path = figma::project_files_path(project);
  } else {
    return {http::kNotFound, std::string(http::kNotFoundBody)};
  }

  // By now `path` is set, since the branches above either fill it or return.
  auto answer = get(*session, path);
  // A sign-in that turns out to have expired during the fetch gets the same 401 and message as one
  // already marked expired above. This test must precede the general one, which would report it as
  // a 500.
  if (!answer && is_sign_in_expired(answer.error())) return {http::kUnauthorized, http::json_error_body(kSignInExpired)};
  if (!answer) return {http::kInternalError, http::json_error_body(answer.error())};
  return {http::kOk, std::move(answer.value())};
}

}  // namespace tessary
