#include "loopback/login/figma_proxy.h"

#include "figma/endpoints.h"
#include "figma/url_encoding.h"
#include "loopback/http/http_text.h"
#include "loopback/login/session_reads.h"

namespace tessary {
namespace {
ProxyAnswer bad_request(std::string_view body) { return {http::kBadRequest, std::string(body)}; }
}  // namespace

ProxyAnswer figma_proxy_answer(std::string_view target, SessionStore& sessions, const SessionGet& get) {
  auto param = [&](const char* key, std::string fallback = "") {
    return http::query_param(target, key).value_or(std::move(fallback));
  };
  // Decoded query values go into the Figma path as they are, except what would change which
  // resource is asked for ("&", "#", "%" and the like): those stay encoded.
  auto query = [](const std::string& value) { return figma::encode_query_text(value); };
  auto session = sessions.connected_session_credential(param("state"));
  if (!session) return {http::kUnauthorized, R"({"ok":false,"error":"No connected Figma session"})"};
  if (session->expired) return {http::kUnauthorized, http::json_error_body(sign_in_expired())};

  std::string path;
  if (target.starts_with("/api/figma/me")) {
    path = figma::endpoint::me();
  } else if (target.starts_with("/api/figma/file-meta")) {
    std::string key = param("key");
    if (key.empty()) return bad_request(R"({"ok":false,"error":"Missing file key"})");
    path = figma::endpoint::file_meta(key);
  } else if (target.starts_with("/api/figma/file")) {
    std::string key = param("key");
    if (key.empty()) return bad_request(R"({"ok":false,"error":"Missing file key"})");
    auto depth = http::query_param(target, "depth");
    path = depth ? figma::endpoint::file(key, query(*depth)) : figma::endpoint::file(key);
  } else if (target.starts_with("/api/figma/nodes")) {
    std::string key = param("key"), ids = param("ids");
    if (key.empty() || ids.empty()) return bad_request(R"({"ok":false,"error":"Missing key or node ids"})");
    std::string depth = param("depth", std::to_string(figma::endpoint::kDefaultNodesDepth));
    path = figma::endpoint::file_nodes(key, "ids=" + query(ids) + "&depth=" + query(depth));
  } else if (target.starts_with("/api/figma/images")) {
    std::string key = param("key"), ids = param("ids");
    if (key.empty() || ids.empty()) return bad_request(R"({"ok":false,"error":"Missing key or node ids"})");
    path = figma::endpoint::images(key, query(ids), query(param("scale", "1")));
  } else if (target.starts_with("/api/figma/team-projects")) {
    std::string team = param("teamId");
    if (team.empty()) return bad_request(R"({"ok":false,"error":"Missing team id"})");
    path = figma::endpoint::team_projects(team);
  } else if (target.starts_with("/api/figma/project-files")) {
    std::string project = param("projectId");
    if (project.empty()) return bad_request(R"({"ok":false,"error":"Missing project id"})");
    path = figma::endpoint::project_files(project);
  } else {
    return {http::kNotFound, std::string(http::kNotFoundBody)};
  }

  auto answer = get(*session, path);
  // Figma refusing a session's token, after any renewal, is the sign-in run out.
  if (!answer && answer.kind() == ErrorKind::kRefusedByFigma) {
    return {http::kUnauthorized, http::json_error_body(sign_in_expired())};
  }
  if (!answer) return {http::kInternalError, http::json_error_body(answer.failure())};
  return {http::kOk, std::move(answer.value())};
}

}  // namespace tessary
