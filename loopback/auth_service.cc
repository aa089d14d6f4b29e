#include "loopback/auth_service.h"

#include <strings.h>

#include <cctype>

#include "foundation/json_text.h"
#include "figma/ascii_text.h"
#include "figma/endpoints.h"
#include "foundation/settings.h"
#include "loopback/figma_proxy.h"
#include "loopback/http.h"
#include "loopback/listener.h"
#include "loopback/session_reads.h"

namespace tessary {
namespace {
using nlohmann::json;

constexpr std::string_view kHealthBody = R"({"ok":true,"service":"tessary-desktop-auth"})";
constexpr char kRedirectUri[] = "http://127.0.0.1:8787/api/auth/figma/callback";
constexpr char kScopes[] = "current_user:read,file_content:read,file_metadata:read";
// A request body the login service reads whole: a token sign-in's is a few hundred bytes.
constexpr size_t kSmallBody = 16384;

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The value of the first header line named `name` (any letter case), trimmed.
std::optional<std::string> header_value(std::string_view request, std::string_view name) {
  size_t line_start = request.find('\n');
  while (line_start != std::string_view::npos) {
    ++line_start;
    size_t line_end = request.find('\n', line_start);
    std::string_view line = request.substr(line_start, line_end == std::string_view::npos ? line_end : line_end - line_start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return std::nullopt;  // end of the headers
    size_t colon = line.find(':');
    if (colon == name.size() && strncasecmp(line.data(), name.data(), name.size()) == 0) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      return std::string(value);
    }
    line_start = line_end;
  }
  return std::nullopt;
}

std::string login_failed_page(std::string_view message) {
  return "<h1>Tessary Figma login failed</h1><p>" + http::html_escape(message) + "</p>";
}

Result<std::string> run(const AuthServiceConfig& config, std::function<Result<std::string>()> call) {
  if (config.run_blocking) return config.run_blocking(std::move(call));
  return call();
}

std::string start_login(const AuthServiceConfig& config, const http::Cors& cors) {
  if (!config.oauth_app) return http::json_response(http::kServiceUnavailable, http::json_error_body(kNoOAuthApp), cors);
  std::string state = config.sessions->start_login();
  std::string redirect = replace_all(replace_all(kRedirectUri, ":", "%3A"), "/", "%2F");
  std::string scopes = replace_all(kScopes, ",", "%20");
  std::string auth_url = figma_oauth_url() + "?client_id=" + figma_client_id() + "&redirect_uri=" + redirect +
                         "&scope=" + scopes + "&state=" + state + "&response_type=code";
  return http::json_response(http::kOk,
                             R"({"state":)" + json_string(state) + R"(,"redirectUri":)" + json_string(kRedirectUri) +
                                 R"(,"authUrl":)" + json_string(auth_url) + "}",
                             cors);
}

std::string finish_login(const AuthServiceConfig& config, std::string_view target, const http::Cors& cors) {
  auto code = http::query_param(target, "code");
  if (!code) return http::html_response(http::kBadRequest, login_failed_page("Missing code."), cors);
  auto state = http::query_param(target, "state");
  if (!state) return http::html_response(http::kBadRequest, login_failed_page("Missing state."), cors);
  if (!config.sessions->is_pending(*state)) {
    return http::html_response(
        http::kBadRequest,
        login_failed_page("This login request is unknown or already finished. Start the login again from Tessary."),
        cors);
  }
  auto exchanged = run(config, [&config, code = *code] { return config.exchange_code(code); });
  if (!exchanged) return http::html_response(http::kInternalError, login_failed_page(exchanged.error()), cors);
  json token = json::parse(exchanged.value(), nullptr, /*allow_exceptions=*/false);
  if (token.is_discarded()) {
    return http::html_response(http::kInternalError, login_failed_page("Figma's token answer is not JSON"), cors);
  }
  // The exchange has no time limit: a clear may have come while it ran, and stands.
  if (!config.sessions->connect_pending(*state, std::move(token))) {
    return http::html_response(
        http::kBadRequest,
        login_failed_page("This login request is unknown or already finished. Start the login again from Tessary."),
        cors);
  }
  return http::html_response(http::kOk, "<h1>Figma connected to Tessary</h1><p>You can return to the Tessary app.</p>",
                             cors);
}

std::string session_status(const AuthServiceConfig& config, std::string_view target, const http::Cors& cors) {
  auto chosen = config.sessions->connected_session_for_state(http::query_param(target, "state").value_or(""));
  if (!chosen) return http::json_response(http::kOk, R"({"connected":false})", cors);
  const json& record = chosen->second;
  std::string connected_at =
      record.contains("connectedAt") && record["connectedAt"].is_string() ? record["connectedAt"].get<std::string>() : "";
  bool expired = record.value("expired", false);
  return http::json_response(http::kOk,
                             R"({"connected":true,"state":)" + json_string(chosen->first) + R"(,"connectedAt":)" +
                                 json_string(connected_at) +
                                 (expired ? R"(,"expired":true)" : "") + "}",
                             cors);
}

// A personal access token is a short line of visible ASCII.
bool looks_like_token(const std::string& token) {
  if (token.empty() || token.size() > 512) return false;
  for (char c : token) {
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

// Signs in with a personal access token: Figma's /me must accept it, sent as Figma expects
// personal tokens, before a session holds it.
std::string token_sign_in(const AuthServiceConfig& config, std::string_view request, const http::Cors& cors) {
  auto refused = [&] { return http::json_response(http::kUnauthorized, http::json_error_body(kTokenRefused), cors); };
  json body = json::parse(http::body_of(request), nullptr, /*allow_exceptions=*/false);
  if (!body.is_object() || !body.contains("token") || !body["token"].is_string()) return refused();
  figma::FigmaToken token{body["token"].get<std::string>(), /*personal=*/true};
  // Pasted tokens often carry a blank at either end.
  token.value = std::string(figma::trim_blanks(token.value, " \t\r\n\v\f"));
  if (!looks_like_token(token.value)) return refused();
  auto me = run(config, [&config, token] { return config.figma_get(token, figma::endpoint::me()); });
  if (!me) {
    if (figma::is_token_refusal(me.error())) return refused();
    return http::json_response(http::kBadGateway,
                               http::json_error_body("Tessary could not reach Figma to check the token: " + me.error()),
                               cors);
  }
  json user = json::parse(me.value(), nullptr, /*allow_exceptions=*/false);
  if (!user.is_object()) {
    return http::json_response(http::kBadGateway, http::json_error_body("Figma's answer about the token is not JSON"),
                               cors);
  }
  std::string state = config.sessions->connect_personal(token.value);
  return http::json_response(http::kOk,
                             R"({"ok":true,"state":)" + json_string(state) + R"(,"user":)" +
                                 user.dump(-1, ' ', false, json::error_handler_t::replace) + "}",
                             cors);
}

// The safe form of the service: only the app's own page (and configured origins) may read
// its answers, and only requests addressed to the loopback service by name are served, so no
// other web page can use the user's Figma login through it.
//
// A request with no Host is refused too: a target long enough pushes the headers out of the
// one read, and the Host check with them. A request with no Origin (a browser's own visit, or
// another site's image or link) is served, but may not start or clear a login: only the app's
// page, whose requests always carry its origin, does that.
struct Admission {
  bool allowed = true;
  bool from_known_page = false;  // the request names an allowed origin
  http::Cors cors;
};

Admission admit(std::string_view request, const AuthServiceConfig& config) {
  Admission admission;
  admission.cors.allow_origin.reset();
  auto host = header_value(request, "host");
  bool known_host = false;
  if (host) {
    for (const auto& allowed : config.allowed_hosts) known_host = known_host || strcasecmp(allowed.c_str(), host->c_str()) == 0;
  }
  if (!known_host) admission.allowed = false;
  if (auto origin = header_value(request, "origin")) {
    bool known = false;
    for (const auto& allowed : config.allowed_origins) known = known || allowed == *origin;
    if (known) {
      admission.cors.allow_origin = *origin;
      admission.from_known_page = true;
    } else {
      admission.allowed = false;
    }
  }
  return admission;
}
}  // namespace

std::string auth_response(std::string_view request_text, const AuthServiceConfig& config) {
  auto admission = admit(request_text, config);
  if (!admission.allowed) {
    return http::json_response(http::kForbidden, R"({"ok":false,"error":"Forbidden"})", admission.cors);
  }
  const http::Cors& cors = admission.cors;
  auto tokens = http::split_tokens(http::first_line(request_text));
  std::string method = tokens.size() > 0 ? tokens[0] : std::string();
  std::string target = tokens.size() > 1 ? tokens[1] : std::string();
  if (method == "OPTIONS") return http::preflight_response(cors);
  if (target == "/health") return http::json_response(http::kOk, kHealthBody, cors);
  auto route = [&](std::string_view path) {
    return target.starts_with(std::string("/api") + std::string(path)) || target.starts_with(path);
  };
  auto forbidden = [&] { return http::json_response(http::kForbidden, R"({"ok":false,"error":"Forbidden"})", cors); };
  if (route("/auth/figma/start")) return admission.from_known_page ? start_login(config, cors) : forbidden();
  if (route("/auth/figma/token")) {
    if (!admission.from_known_page) return forbidden();
    if (method != "POST") {
      return http::json_response("405 Method Not Allowed", http::json_error_body("Send the token in a POST body"), cors);
    }
    return token_sign_in(config, request_text, cors);
  }
  if (route("/auth/figma/callback")) return finish_login(config, target, cors);
  if (route("/auth/figma/session")) return session_status(config, target, cors);
  if (route("/auth/figma/clear")) {
    if (!admission.from_known_page) return forbidden();
    config.sessions->clear();
    return http::json_response(http::kOk, http::kOkBody, cors);
  }
  if (target.starts_with("/api/figma/")) {
    auto answer = figma_proxy_answer(target, *config.sessions, [&config](const SessionCredential& session,
                                                                          const std::string& path) {
      return run(config, [&config, session, path] {
        return read_for_session(*config.sessions, session, path, config.figma_get, config.refresh_token);
      });
    });
    return http::json_response(answer.status, answer.body, cors);
  }
  return http::json_response(http::kNotFound, http::kNotFoundBody, cors);
}

void handle_auth_connection(int fd, const AuthServiceConfig& config) {
  auto read = http::read_single(fd);
  if (!read.error) http::complete_body(fd, read.text, kSmallBody);
  if (read.error) {
    http::write_http_response(fd, http::kInternalError, http::json_error_body(*read.error), http::Cors{std::nullopt});
    return;
  }
  http::write_all(fd, auth_response(read.text, config));
}

uint16_t start_auth_server(AuthServiceConfig config) {
  auto shared = std::make_shared<AuthServiceConfig>(std::move(config));
  ListenerConfig listener;
  listener.port = shared->port;
  listener.bind_failure_line = "Tessary auth server could not bind to 127.0.0.1:8787";
  listener.on_bound = [shared] { shared->sessions->load(); };
  listener.on_port = [shared](uint16_t port) {
    if (shared->allowed_hosts.empty()) {
      shared->allowed_hosts = {"127.0.0.1:" + std::to_string(port), "localhost:" + std::to_string(port)};
    }
  };
  return start_listener(std::move(listener), [shared](int fd) { handle_auth_connection(fd, *shared); });
}

}  // namespace tessary
