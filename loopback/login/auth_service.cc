#include "loopback/login/auth_service.h"

#include "figma/ascii_text.h"
#include "figma/endpoints.h"
#include "figma/settings.h"
#include "foundation/json_text.h"
#include "foundation/secrets.h"
#include "loopback/http/http.h"
#include "loopback/http/listener.h"
#include "loopback/login/figma_proxy.h"
#include "loopback/login/session_reads.h"

namespace tessary {
namespace {
using nlohmann::json;

constexpr std::string_view kHealthBody = R"({"ok":true,"service":"tessary-desktop-auth"})";
// A request body the login service reads whole: none of its routes takes more than a few bytes.
constexpr size_t kSmallBody = 16384;

std::string login_failed_page(std::string_view message) {
  return "<h1>Tessary Figma login failed</h1><p>" + http::html_escape(message) + "</p>";
}

Result<std::string> run(const AuthServiceConfig& config, std::function<Result<std::string>()> call) {
  if (config.run_blocking) return config.run_blocking(std::move(call));
  return call();
}

std::string start_login(const AuthServiceConfig& config, const http::Cors& cors) {
  if (!config.oauth_app)
    return http::json_response(http::kServiceUnavailable, http::json_error_body(kNoOAuthApp), cors);
  auto started = config.sessions->start_login();
  if (!started) return http::json_response(http::kInternalError, http::json_error_body(started.error()), cors);
  const std::string& state = started.value();
  return http::json_response(http::kOk,
                             R"({"state":)" + json_string(state) + R"(,"redirectUri":)" +
                                 json_string(figma::kLoginRedirectUri) + R"(,"authUrl":)" +
                                 json_string(figma::authorization_url(state)) + "}",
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
  std::string connected_at = record.contains("connectedAt") && record["connectedAt"].is_string()
                                 ? record["connectedAt"].get<std::string>()
                                 : "";
  bool expired = record.value("expired", false);
  return http::json_response(http::kOk,
                             R"({"connected":true,"state":)" + json_string(chosen->first) + R"(,"connectedAt":)" +
                                 json_string(connected_at) + (expired ? R"(,"expired":true)" : "") + "}",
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

// Who may use the service. Only requests addressed to the loopback service by name are served
// (no DNS rebinding), and only the app's own page (and configured origins) may read answers, so
// no other web page can use the designer's Figma login through it. A request with no Host is
// refused too: a target long enough pushes the headers out of the one read, and the Host check
// with them. Beyond that, every route but the health check and the login callback (which the
// designer's browser visits) asks for the per-launch secret, which only the app's page and the
// designer's own processes (through runtime.json) hold: not other users of the machine, and not
// pages whose origin a browser leaves out.
struct Admission {
  bool allowed = true;
  http::Cors cors;
};

Admission admit(std::string_view request, const AuthServiceConfig& config) {
  Admission admission;
  if (!http::host_is_one_of(request, config.allowed_hosts)) admission.allowed = false;
  if (auto origin = http::header_value(request, "origin")) {
    bool known = false;
    for (const auto& allowed : config.allowed_origins) known = known || allowed == *origin;
    if (known) {
      admission.cors.allow_origin = *origin;
    } else {
      admission.allowed = false;
    }
  }
  return admission;
}

bool holds_the_secret(std::string_view request, const AuthServiceConfig& config) {
  auto token = http::bearer_token(request);
  return token && !config.secret.empty() && same_secret(*token, config.secret);
}
}  // namespace

Result<std::string> sign_in_with_token(const AuthServiceConfig& config, std::string token_text) {
  // Pasted tokens often carry a blank at either end.
  figma::FigmaToken token{std::string(figma::trim_blanks(token_text, " \t\r\n\v\f")), /*personal=*/true};
  if (!looks_like_token(token.value)) return fail(ErrorKind::kRefusedByFigma, kTokenRefused);
  auto me = config.figma_get(token, figma::endpoint::me());
  if (!me) {
    if (me.kind() == ErrorKind::kRefusedByFigma) return fail(ErrorKind::kRefusedByFigma, kTokenRefused);
    return me.failure().prefixed("Tessary could not reach Figma to check the token: ");
  }
  json user = json::parse(me.value(), nullptr, /*allow_exceptions=*/false);
  if (!user.is_object()) return fail("Figma's answer about the token is not JSON");
  auto state = config.sessions->connect_personal(token.value);
  if (!state) return state.failure();
  return R"({"ok":true,"state":)" + json_string(state.value()) + R"(,"user":)" +
         user.dump(-1, ' ', false, json::error_handler_t::replace) + "}";
}

std::string auth_response(std::string_view request_text, const AuthServiceConfig& config) {
  auto admission = admit(request_text, config);
  if (!admission.allowed) return http::json_response(http::kForbidden, http::kForbiddenBody, admission.cors);
  const http::Cors& cors = admission.cors;
  auto tokens = http::split_tokens(http::first_line(request_text));
  std::string method = tokens.size() > 0 ? tokens[0] : std::string();
  std::string target = tokens.size() > 1 ? tokens[1] : std::string();
  // A preflight carries no credentials; it only tells the app's page it may send them.
  if (method == "OPTIONS") return http::preflight_response(cors);
  if (target == "/health") return http::json_response(http::kOk, kHealthBody, cors);
  auto route = [&](std::string_view path) {
    return target.starts_with(std::string("/api") + std::string(path)) || target.starts_with(path);
  };
  if (route("/auth/figma/callback")) return finish_login(config, target, cors);
  if (!holds_the_secret(request_text, config)) return http::json_response(http::kUnauthorized, kUnauthorizedBody, cors);
  if (route("/auth/figma/start")) return start_login(config, cors);
  if (route("/auth/figma/session")) return session_status(config, target, cors);
  if (route("/auth/figma/clear")) {
    config.sessions->clear();
    return http::json_response(http::kOk, http::kOkBody, cors);
  }
  if (target.starts_with("/api/figma/")) {
    auto answer = figma_proxy_answer(
        target, *config.sessions, [&config](const SessionCredential& session, const std::string& path) {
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
    http::write_http_response(fd, http::kInternalError, http::json_error_body(*read.error), http::Cors{});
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
