#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "figma/figma_token.h"
#include "foundation/result.h"
#include "loopback/login/session_store.h"

namespace tessary {

// Runs a blocking call (a Figma request, the code exchange) somewhere that may wait, and
// waits for its result on the calling connection thread.
using BlockingRunner = std::function<Result<std::string>(std::function<Result<std::string>()>)>;

struct AuthServiceConfig {
  uint16_t port = 8787;  // 0 picks a free port (tests)
  // The per-launch secret every route but /health and the login callback asks for, as
  // "Authorization: Bearer <secret>". Empty: no request is let in.
  std::string secret;
  std::shared_ptr<SessionStore> sessions;
  BlockingRunner run_blocking;  // empty: run on the connection's own thread
  // Origins whose pages may read the answers: the app's own page and configured extras.
  std::vector<std::string> allowed_origins;
  // Host header values accepted ("127.0.0.1:8787", "localhost:8787"); filled from the bound
  // port when empty.
  std::vector<std::string> allowed_hosts;
  // Whether this build has a Figma OAuth app (a client id): without one a browser login cannot
  // work, and the start route says so.
  bool oauth_app = true;
  // The Figma calls, replaceable in tests.
  std::function<Result<std::string>(const std::string& code)> exchange_code;
  std::function<Result<std::string>(const std::string& refresh_token)> refresh_token;
  std::function<Result<std::string>(const figma::FigmaToken& token, const std::string& path)> figma_get;
};

// The answers of the personal-token sign-in.
inline constexpr char kTokenRefused[] = "Figma did not accept this token.";
inline constexpr std::string_view kUnauthorizedBody = R"({"ok":false,"error":"Unauthorized"})";
inline constexpr char kNoOAuthApp[] =
    "This build of Tessary has no Figma app, so it cannot sign in through the browser. Use a personal access "
    "token instead.";

// The answer (status line, headers, body) of the login service to one request text.
std::string auth_response(std::string_view request_text, const AuthServiceConfig& config);

// Signs in with a personal access token, in the app itself so the token never crosses a socket:
// Figma's /me must accept it, sent as Figma expects personal tokens, before a session holds it.
// Gives {"ok":true,"state":…,"user":…}; fails with kTokenRefused, or with why Figma could not be
// asked. Runs Figma's call on the calling thread.
[[nodiscard]] Result<std::string> sign_in_with_token(const AuthServiceConfig& config, std::string token);

// Reads one request (a single read, and the rest of a small body) and answers it.
void handle_auth_connection(int fd, const AuthServiceConfig& config);

// Loads the session store after the bind, then listens on 127.0.0.1:<port> on a detached
// thread of its own; returns the bound port or 0.
uint16_t start_auth_server(AuthServiceConfig config);

// The default configuration of the app: port 8787, the session file in the application
// support folder, the given credential store and runner, Figma through the gateway.
AuthServiceConfig default_auth_config(CredentialStore* credentials, BlockingRunner runner);

}  // namespace tessary
