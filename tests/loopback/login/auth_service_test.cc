#include "loopback/login/auth_service.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>

#include "loopback/http/http.h"
#include "loopback/login/figma_proxy.h"
#include "tests/support/raw_client.h"
#include "tests/support/temp_dir.h"

namespace tessary {
namespace {
using testing::RawClient;

constexpr char kSecret[] = "5ecre7-of-this-launch";

// One login service on a free port, with its session file in a temporary folder and no
// credential store; Figma is not reached in these tests.
class AuthServer : public ::testing::Environment {
 public:
  void SetUp() override {
    std::signal(SIGPIPE, SIG_IGN);
    dir = std::make_unique<testing::TempDir>();
    AuthServiceConfig config;
    config.port = 0;
    config.sessions = std::make_shared<SessionStore>(dir->path() / "figma-auth-sessions.json", nullptr);
    config.allowed_origins = {"tessary://app", "http://localhost:5173"};
    config.secret = kSecret;
    config.exchange_code = [](const std::string&) -> Result<std::string> { return fail("no Figma here"); };
    config.figma_get = [](const figma::FigmaToken&, const std::string&) -> Result<std::string> {
      return fail("no Figma here");
    };
    sessions = config.sessions;
    port = start_auth_server(std::move(config));
    ASSERT_NE(port, 0);
  }
  static inline std::unique_ptr<testing::TempDir> dir;
  static inline std::shared_ptr<SessionStore> sessions;
  static inline uint16_t port = 0;
};
const auto* const kServer = ::testing::AddGlobalTestEnvironment(new AuthServer);

std::string host() { return "Host: 127.0.0.1:" + std::to_string(AuthServer::port) + "\r\n"; }

std::string get(std::string_view target, std::string headers = host()) {
  return RawClient::exchange(AuthServer::port, "GET " + std::string(target) + " HTTP/1.1\r\n" + headers + "\r\n");
}

const http::Cors kNoCors{std::nullopt};
const std::string kHealth = http::json_response(http::kOk, R"({"ok":true,"service":"tessary-desktop-auth"})", kNoCors);
const std::string kNotFound = http::json_response(http::kNotFound, R"({"ok":false,"error":"Not found"})", kNoCors);
const std::string kForbidden = http::json_response(http::kForbidden, R"({"ok":false,"error":"Forbidden"})", kNoCors);
const std::string kUnauthorized =
    http::json_response(http::kUnauthorized, R"({"ok":false,"error":"Unauthorized"})", kNoCors);
const http::Cors kApp{std::string("tessary://app")};
std::string with_secret() { return std::string("Authorization: Bearer ") + kSecret + "\r\n"; }
// What the app's own page sends with each request.
std::string from_app() { return host() + "Origin: tessary://app\r\n" + with_secret(); }
// What one of the designer's own tools, holding runtime.json's secret, sends.
std::string from_tool() { return host() + with_secret(); }

struct AuthCase {
  const char* name;
  const char* request;
  std::string response;
};

class AuthExchange : public ::testing::TestWithParam<AuthCase> {};

// Each request is sent as written with the service's Host header after its first line.
TEST_P(AuthExchange, AnswersExactBytes) {
  std::string request = GetParam().request;
  if (size_t line_end = request.find("\r\n"); line_end != std::string::npos) request.insert(line_end + 2, host());
  EXPECT_EQ(RawClient::exchange(AuthServer::port, request), GetParam().response);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AuthExchange,
    ::testing::Values(
        AuthCase{"health", "GET /health HTTP/1.1\r\n\r\n", kHealth},
        AuthCase{"health_by_post", "POST /health HTTP/1.1\r\n\r\n", kHealth},
        AuthCase{"health_tabs", "GET\t/health\tHTTP/1.1\r\n\r\n", kHealth},
        AuthCase{"health_slash", "GET /health/ HTTP/1.1\r\n\r\n", kUnauthorized},
        AuthCase{"health_query", "GET /health?x HTTP/1.1\r\n\r\n", kUnauthorized},
        AuthCase{"options", "OPTIONS /api/auth/figma/start HTTP/1.1\r\n\r\n", http::preflight_response(kNoCors)},
        AuthCase{"unknown", "GET /nothing HTTP/1.1\r\n\r\n", kUnauthorized},
        AuthCase{"unknown_with_the_secret",
                 "GET /nothing HTTP/1.1\r\nAuthorization: Bearer 5ecre7-of-this-launch\r\n\r\n", kNotFound},
        AuthCase{"auth_prefix_only", "GET /api/auth/figma HTTP/1.1\r\n\r\n", kUnauthorized},
        // Another user of the machine, or a page a browser sends without an origin.
        AuthCase{"session_without_the_secret", "GET /api/auth/figma/session?state=x HTTP/1.1\r\n\r\n", kUnauthorized},
        AuthCase{"proxy_without_the_secret", "GET /api/figma/me HTTP/1.1\r\n\r\n", kUnauthorized},
        AuthCase{"a_wrong_secret", "GET /api/figma/me HTTP/1.1\r\nAuthorization: Bearer 5ecre7-of-this-launcH\r\n\r\n",
                 kUnauthorized},
        AuthCase{"a_secret_not_as_a_bearer",
                 "GET /api/figma/me HTTP/1.1\r\nAuthorization: Basic 5ecre7-of-this-launch\r\n\r\n", kUnauthorized},
        AuthCase{"a_forged_app_origin_without_the_secret",
                 "GET /api/auth/figma/start HTTP/1.1\r\nOrigin: tessary://app\r\n\r\n",
                 http::json_response(http::kUnauthorized, R"({"ok":false,"error":"Unauthorized"})",
                                     http::Cors{"tessary://app"})},
        AuthCase{"clear_without_the_secret", "POST /api/auth/figma/clear HTTP/1.1\r\n\r\n", kUnauthorized},
        // The personal access token never comes over a socket: the route is gone.
        AuthCase{"token_route_is_gone",
                 "POST /api/auth/figma/token HTTP/1.1\r\nAuthorization: Bearer 5ecre7-of-this-launch\r\n"
                 "Content-Type: application/json\r\nContent-Length: 19\r\n\r\n{\"token\":\"figd_x\"}",
                 kNotFound},
        AuthCase{"empty", "", kForbidden},
        AuthCase{
            "callback_without_anything", "GET /api/auth/figma/callback HTTP/1.1\r\n\r\n",
            http::html_response(http::kBadRequest, "<h1>Tessary Figma login failed</h1><p>Missing code.</p>", kNoCors)},
        AuthCase{"callback_without_state", "GET /auth/figma/callback?code=abc HTTP/1.1\r\n\r\n",
                 http::html_response(http::kBadRequest, "<h1>Tessary Figma login failed</h1><p>Missing state.</p>",
                                     kNoCors)},
        AuthCase{
            "callback_state_only", "GET /api/auth/figma/callback?state=x HTTP/1.1\r\n\r\n",
            http::html_response(http::kBadRequest, "<h1>Tessary Figma login failed</h1><p>Missing code.</p>", kNoCors)},
        AuthCase{"callback_unknown_state", "GET /api/auth/figma/callback?code=&state=tessary-never HTTP/1.1\r\n\r\n",
                 http::html_response(http::kBadRequest,
                                     "<h1>Tessary Figma login failed</h1><p>This login request is unknown or "
                                     "already finished. Start the login again from Tessary.</p>",
                                     kNoCors)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoginService, StartAnswersTheAuthorizationAddress) {
  ::setenv("TESSARY_FIGMA_OAUTH_URL", "https://www.figma.com/oauth", 1);
  ::setenv("TESSARY_FIGMA_CLIENT_ID", "AbCdEfGhIjKlMnOpQrStUv", 1);
  auto response = get("/api/auth/figma/start?ignored=1", from_app());
  auto body = nlohmann::json::parse(response.substr(response.find("\r\n\r\n") + 4));
  std::string state = body["state"];
  // 128 random bits: nothing to guess from the time the login started.
  EXPECT_EQ(state.size(), 32u);
  EXPECT_EQ(state.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(body["redirectUri"], "http://127.0.0.1:8787/api/auth/figma/callback");
  EXPECT_EQ(
      body["authUrl"],
      "https://www.figma.com/oauth?client_id=AbCdEfGhIjKlMnOpQrStUv&redirect_uri=http%3A%2F%2F127.0.0.1%3A8787%2Fapi"
      "%2Fauth%2Ffigma%2Fcallback&scope=current_user:read%20file_content:read%20file_metadata:read&state=" +
          state + "&response_type=code");
  EXPECT_EQ(AuthServer::sessions->snapshot()[state]["status"], "pending");
  EXPECT_TRUE(get("/auth/figma/session?state=" + state, from_tool()).ends_with("\r\n\r\n{\"connected\":false}"));
}

TEST(LoginService, AFailedExchangeAnswersTheEscapedMessageAndLeavesTheLoginPending) {
  std::string state = AuthServer::sessions->start_login().value();
  auto response = get("/api/auth/figma/callback?code=c&state=" + state);
  EXPECT_EQ(response, http::html_response(http::kInternalError,
                                          "<h1>Tessary Figma login failed</h1><p>no Figma here</p>", kNoCors));
  EXPECT_TRUE(AuthServer::sessions->is_pending(state));
}

TEST(LoginService, ClearByAnyMethodEmptiesTheStoreAndTheFile) {
  AuthServer::sessions->connect("tessary-1", {{"access_token", "t"}});
  auto response =
      RawClient::exchange(AuthServer::port, "POST /api/auth/figma/clear HTTP/1.1\r\n" + from_app() + "\r\n");
  EXPECT_EQ(response, http::json_response(http::kOk, R"({"ok":true})", kApp));
  EXPECT_EQ(get("/api/auth/figma/session?state=tessary-1", from_tool()),
            http::json_response(http::kOk, R"({"connected":false})", kNoCors));
  std::ifstream in(AuthServer::dir->path() / "figma-auth-sessions.json");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "{}");
}

// Only the app's own page (and configured origins) may read the answers, and only requests
// addressed to the service by its loopback name are served.
TEST(LoginServiceSafety, RefusesOtherOriginsAndForeignHosts) {
  auto forbidden = http::json_response(http::kForbidden, R"({"ok":false,"error":"Forbidden"})", kNoCors);
  EXPECT_EQ(get("/api/auth/figma/session", host() + "Origin: https://example.com\r\n"), forbidden);
  EXPECT_EQ(get("/api/figma/me", host() + "Origin: null\r\n"), forbidden);
  EXPECT_EQ(get("/health", "Host: evil.example:8787\r\n"), forbidden);
  EXPECT_EQ(get("/health", "Host: 127.0.0.1:8787.evil.example\r\n"), forbidden);
  EXPECT_EQ(RawClient::exchange(AuthServer::port, "OPTIONS /api/auth/figma/start HTTP/1.1\r\n" + host() +
                                                      "Origin: https://example.com\r\n\r\n"),
            forbidden);

  http::Cors app{std::string("tessary://app")};
  EXPECT_EQ(get("/health", host() + "origin: tessary://app\r\n"),
            http::json_response(http::kOk, R"({"ok":true,"service":"tessary-desktop-auth"})", app));
  EXPECT_EQ(
      get("/health", "host: LOCALHOST:" + std::to_string(AuthServer::port) + "\r\nOrigin: http://localhost:5173\r\n"),
      http::json_response(http::kOk, R"({"ok":true,"service":"tessary-desktop-auth"})",
                          http::Cors{std::string("http://localhost:5173")}));
  // The browser's own visit to the callback carries no foreign origin and is served.
  EXPECT_TRUE(get("/api/auth/figma/callback", host()).starts_with("HTTP/1.1 400 Bad Request"));
}

// A page that rebinds its own name to 127.0.0.1 reads same-origin answers; a request target
// long enough to push the headers out of the one read must not slip past the Host check.
TEST(LoginServiceSafety, RefusesAForeignHostBehindALongTarget) {
  get("/health");  // the listener has loaded the store and accepts
  AuthServer::sessions->connect("tessary-rebound", {{"access_token", "t"}});
  std::string target = "/api/auth/figma/session?state=&pad=" + std::string(40'000, 'a');
  auto answer = get(target, "Host: rebound.example:" + std::to_string(AuthServer::port) + "\r\n");
  EXPECT_EQ(answer, kForbidden);
  EXPECT_EQ(get("/health", ""), kForbidden);
}

// What a browser sends for <img src="http://127.0.0.1:8787/api/auth/figma/clear"> on any
// other site, or another user's process: no Origin header, no secret. The designer's login must
// survive it, no login may be started that way, and nothing of the account is told.
TEST(LoginServiceSafety, ARequestWithoutTheSecretCannotClearStartOrRead) {
  get("/health");  // the listener has loaded the store and accepts
  AuthServer::sessions->connect("tessary-kept", {{"access_token", "kept"}});
  std::string image = host() +
                      "Accept: image/avif,image/webp,*/*\r\nReferer: https://elsewhere.example/\r\n"
                      "Sec-Fetch-Dest: image\r\nSec-Fetch-Mode: no-cors\r\nSec-Fetch-Site: cross-site\r\n";
  EXPECT_EQ(get("/api/auth/figma/clear", image), kUnauthorized);
  EXPECT_EQ(AuthServer::sessions->connected_session_token("tessary-kept"), "kept");
  size_t entries = AuthServer::sessions->snapshot().size();
  EXPECT_EQ(get("/api/auth/figma/start", image), kUnauthorized);
  EXPECT_EQ(AuthServer::sessions->snapshot().size(), entries);
  EXPECT_EQ(get("/api/auth/figma/session?state=tessary-kept", image), kUnauthorized);
  EXPECT_EQ(get("/api/figma/me?state=tessary-kept", image), kUnauthorized);
}

// The page's requests carry the secret, so the browser asks first whether it may send it: the
// answer lets the app's page (and configured origins) send it, and needs no secret itself.
TEST(LoginServiceSafety, APreflightLetsTheAppsPageSendTheSecret) {
  auto answer = RawClient::exchange(AuthServer::port, "OPTIONS /api/figma/me?state=x HTTP/1.1\r\n" + host() +
                                                          "Origin: tessary://app\r\nAccess-Control-Request-Headers: "
                                                          "authorization\r\n\r\n");
  EXPECT_EQ(answer, http::preflight_response(kApp));
  EXPECT_NE(answer.find("Access-Control-Allow-Headers: Authorization, Content-Type\r\n"), std::string::npos);
  EXPECT_NE(answer.find("Access-Control-Allow-Origin: tessary://app\r\n"), std::string::npos);
}

// The code exchange has no time limit; a clear that lands while it runs is the designer's last
// word, and the exchange finishing afterwards must not bring the session or its token back.
TEST(LoginService, AClearWhileTheCodeIsExchangedStaysCleared) {
  testing::TempDir dir;
  auto entered = std::make_shared<std::promise<void>>();
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  AuthServiceConfig config;
  config.port = 0;
  config.sessions = std::make_shared<SessionStore>(dir.path() / "figma-auth-sessions.json", nullptr);
  config.allowed_origins = {"tessary://app"};
  config.secret = kSecret;
  config.exchange_code = [entered, released](const std::string&) -> Result<std::string> {
    entered->set_value();
    released.wait();
    return std::string(R"({"access_token":"late-token"})");
  };
  config.figma_get = [](const figma::FigmaToken&, const std::string&) -> Result<std::string> {
    return fail("no Figma here");
  };
  auto sessions = config.sessions;
  uint16_t port = start_auth_server(std::move(config));
  ASSERT_NE(port, 0);
  auto request = [port](const std::string& target) {
    return RawClient::exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                         "\r\nOrigin: tessary://app\r\n" + with_secret() + "\r\n");
  };
  auto started = request("/api/auth/figma/start");
  std::string state = nlohmann::json::parse(started.substr(started.find("\r\n\r\n") + 4))["state"];

  auto callback =
      std::async(std::launch::async, [&] { return request("/api/auth/figma/callback?code=c&state=" + state); });
  ASSERT_EQ(entered->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(request("/api/auth/figma/clear"), http::json_response(http::kOk, R"({"ok":true})", kApp));
  release->set_value();
  EXPECT_TRUE(callback.get().starts_with("HTTP/1.1 400 Bad Request")) << "the browser is told the login did not finish";

  EXPECT_EQ(request("/api/auth/figma/session?state=" + state),
            http::json_response(http::kOk, R"({"connected":false})", kApp));
  EXPECT_FALSE(sessions->connected_session_token(state).has_value());
  std::ifstream in(dir.path() / "figma-auth-sessions.json");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "{}");
}

struct ProxyCase {
  const char* name;
  std::string target;
  std::string status;
  std::string body;
  std::string path;  // the Figma API path requested, empty when none
};

class FigmaProxy : public ::testing::TestWithParam<ProxyCase> {};

// Each target names the connected session "S" (added when the case does not say).
TEST_P(FigmaProxy, BuildsThePathFromDecodedValues) {
  testing::TempDir dir;
  SessionStore sessions(dir.path() / "s.json", nullptr);
  sessions.connect("S", {{"access_token", "secret-token"}});
  std::string target = GetParam().target;
  if (target.find("state=") == std::string::npos)
    target += target.find('?') == std::string::npos ? "?state=S" : "&state=S";
  std::string requested;
  auto answer = figma_proxy_answer(target, sessions, [&](const SessionCredential& session, const std::string& path) {
    EXPECT_EQ(session.token.value, "secret-token");
    requested = path;
    if (path.starts_with("/teams/broken"))
      return Result<std::string>(fail("Figma API 500 Internal Server Error: \"boom\""));
    return Result<std::string>(std::string(R"({"from":"figma"})"));
  });
  EXPECT_EQ(answer.status, GetParam().status);
  EXPECT_EQ(answer.body, GetParam().body);
  EXPECT_EQ(requested, GetParam().path);
}

const std::string kFigmaBody = R"({"from":"figma"})";

INSTANTIATE_TEST_SUITE_P(
    Table, FigmaProxy,
    ::testing::Values(
        ProxyCase{"me", "/api/figma/me", "200 OK", kFigmaBody, "/me"},
        // No other session stands in for one the request does not name.
        ProxyCase{"me_unknown_state", "/api/figma/me?state=tessary-other", "401 Unauthorized",
                  R"({"ok":false,"error":"No connected Figma session"})", ""},
        ProxyCase{"me_empty_state", "/api/figma/me?state=", "401 Unauthorized",
                  R"({"ok":false,"error":"No connected Figma session"})", ""},
        ProxyCase{"file", "/api/figma/file?state=S&key=K", "200 OK", kFigmaBody, "/files/K"},
        ProxyCase{"file_depth", "/api/figma/file?state=S&key=K&depth=2", "200 OK", kFigmaBody, "/files/K?depth=2"},
        ProxyCase{"file_empty_depth", "/api/figma/file?key=K&depth=", "200 OK", kFigmaBody, "/files/K?depth="},
        ProxyCase{"file_missing_key", "/api/figma/file?state=S", "400 Bad Request",
                  R"({"ok":false,"error":"Missing file key"})", ""},
        ProxyCase{"file_meta", "/api/figma/file-meta?state=S&key=K", "200 OK", kFigmaBody, "/files/K/meta"},
        ProxyCase{"file_meta_missing_key", "/api/figma/file-meta?state=S", "400 Bad Request",
                  R"({"ok":false,"error":"Missing file key"})", ""},
        ProxyCase{"nodes", "/api/figma/nodes?state=S&key=K&ids=1%3A2", "200 OK", kFigmaBody,
                  "/files/K/nodes?ids=1:2&depth=1"},
        ProxyCase{"nodes_list_depth", "/api/figma/nodes?key=K&ids=1%3A2%2C3%3A4&depth=3", "200 OK", kFigmaBody,
                  "/files/K/nodes?ids=1:2,3:4&depth=3"},
        ProxyCase{"nodes_missing_ids", "/api/figma/nodes?key=K&ids=", "400 Bad Request",
                  R"({"ok":false,"error":"Missing key or node ids"})", ""},
        ProxyCase{"images", "/api/figma/images?state=S&key=K&ids=1%3A2&scale=0.5", "200 OK", kFigmaBody,
                  "/images/K?ids=1:2&format=jpg&scale=0.5"},
        ProxyCase{"images_default_scale", "/api/figma/images?key=K&ids=1%3A2", "200 OK", kFigmaBody,
                  "/images/K?ids=1:2&format=jpg&scale=1"},
        ProxyCase{"images_missing_ids", "/api/figma/images?key=K", "400 Bad Request",
                  R"({"ok":false,"error":"Missing key or node ids"})", ""},
        ProxyCase{"team_projects", "/api/figma/team-projects?teamId=123", "200 OK", kFigmaBody, "/teams/123/projects"},
        ProxyCase{"team_empty", "/api/figma/team-projects?teamId=", "400 Bad Request",
                  R"({"ok":false,"error":"Missing team id"})", ""},
        ProxyCase{"project_files", "/api/figma/project-files?projectId=77", "200 OK", kFigmaBody, "/projects/77/files"},
        ProxyCase{"project_missing", "/api/figma/project-files", "400 Bad Request",
                  R"({"ok":false,"error":"Missing project id"})", ""},
        ProxyCase{"unknown_endpoint", "/api/figma/everything", "404 Not Found", R"({"ok":false,"error":"Not found"})",
                  ""},
        ProxyCase{"figma_failure", "/api/figma/team-projects?teamId=broken", "500 Internal Server Error",
                  R"({"ok":false,"error":"Figma API 500 Internal Server Error: \"boom\""})", "/teams/broken/projects"},
        // Decoded values cannot point the request at another resource or add parameters.
        ProxyCase{"key_with_slashes", "/api/figma/file?key=K%2F..%2F..%2Fme", "200 OK", kFigmaBody,
                  "/files/K%2F..%2F..%2Fme"},
        ProxyCase{"ids_with_ampersand", "/api/figma/images?key=K&ids=1%3A2%26scale%3D4", "200 OK", kFigmaBody,
                  "/images/K?ids=1:2%26scale%3D4&format=jpg&scale=1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FigmaProxyWithoutSession, AnswersUnauthorizedBeforeLookingAtThePath) {
  testing::TempDir dir;
  SessionStore sessions(dir.path() / "s.json", nullptr);
  ASSERT_TRUE(sessions.start_login());  // pending only
  bool called = false;
  auto get_figma = [&](const SessionCredential&, const std::string&) -> Result<std::string> {
    called = true;
    return std::string("{}");
  };
  for (const char* target : {"/api/figma/me", "/api/figma/unknown", "/api/figma/file?state=x"}) {
    auto answer = figma_proxy_answer(target, sessions, get_figma);
    EXPECT_EQ(answer.status, "401 Unauthorized") << target;
    EXPECT_EQ(answer.body, R"({"ok":false,"error":"No connected Figma session"})");
  }
  sessions.connect("tessary-2", {{"no_access_token", "x"}});
  EXPECT_EQ(figma_proxy_answer("/api/figma/me", sessions, get_figma).status, "401 Unauthorized");
  EXPECT_FALSE(called);
}

TEST(SessionStoreChoice, OnlyTheSessionOfTheStateIsChosen) {
  testing::TempDir dir;
  SessionStore sessions(dir.path() / "s.json", nullptr);
  EXPECT_FALSE(sessions.connected_session_for_state("").has_value());
  std::string pending = sessions.start_login().value();
  EXPECT_FALSE(sessions.connected_session_for_state(pending).has_value());
  sessions.connect("A", {{"access_token", "a"}});
  sessions.connect("B", {{"access_token", "b"}});
  EXPECT_EQ(sessions.connected_session_for_state("A")->first, "A");
  for (const std::string& other : {std::string("made-up"), std::string(""), pending, std::string(kLatestSessionKey)}) {
    EXPECT_FALSE(sessions.connected_session_for_state(other).has_value()) << other;
    EXPECT_FALSE(sessions.connected_session_token(other).has_value()) << other;
  }
  EXPECT_EQ(sessions.connected_session_token("A"), "a");
}

// A browser login left unfinished is forgotten after ten minutes, and no more than twenty wait
// at once: a login state cannot be collected and kept for later.
TEST(SessionStorePending, LoginsExpireAfterTenMinutesAndTwentyWaitAtMost) {
  testing::TempDir dir;
  SessionStore sessions(dir.path() / "s.json", nullptr);
  int64_t now = 1'000'000;
  sessions.set_clock([&] { return now; });
  std::string first = sessions.start_login().value();
  now += kPendingLoginSeconds - 1;
  EXPECT_TRUE(sessions.is_pending(first));
  now += 1;
  EXPECT_FALSE(sessions.is_pending(first));
  std::string next = sessions.start_login().value();
  EXPECT_FALSE(sessions.snapshot().contains(first)) << "an expired login goes with the next start";

  std::vector<std::string> states{next};
  for (int i = 0; i < 24; ++i) {
    now += 1;
    states.push_back(sessions.start_login().value());
  }
  for (size_t i = 0; i < states.size(); ++i) {
    EXPECT_EQ(sessions.is_pending(states[i]), i + kMostPendingLogins >= states.size()) << i;
  }
  sessions.connect("C", {{"access_token", "c"}});
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(sessions.start_login());
  EXPECT_TRUE(sessions.connected_session_for_state("C").has_value()) << "connected sessions never give way";
}

TEST(SessionStoreFile, IsCompactAlphabeticalAndHoldsNoTokens) {
  testing::TempDir dir;
  auto file = dir.path() / "support" / "figma-auth-sessions.json";
  {
    SessionStore sessions(file, nullptr);
    sessions.connect("tessary-5", {{"access_token", "secret"}, {"refresh_token", "r"}});
  }
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  auto parsed = nlohmann::json::parse(text);
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_EQ(text.find(' '), std::string::npos);
  EXPECT_EQ(parsed["__latest_connected_session__"], "tessary-5");
  EXPECT_EQ(parsed["tessary-5"].dump(), R"({"connectedAt":")" + parsed["tessary-5"]["connectedAt"].get<std::string>() +
                                            R"(","status":"connected"})");
}

TEST(SessionStoreFile, ALegacyTokenMemberIsUsedAndAnythingButAnObjectIsEmpty) {
  testing::TempDir dir;
  auto file = dir.path() / "figma-auth-sessions.json";
  std::ofstream(file) << R"({"tessary-1":{"connectedAt":"5","status":"connected","token":{"access_token":"legacy"}},)"
                         R"("__latest_connected_session__":"tessary-1"})";
  SessionStore sessions(file, nullptr);
  sessions.load();
  EXPECT_EQ(sessions.connected_session_token("tessary-1"), "legacy");

  for (const char* text : {"[1,2]", "not json", "", "\"text\""}) {
    std::ofstream(file, std::ios::trunc) << text;
    SessionStore other(file, nullptr);
    other.load();
    EXPECT_EQ(other.snapshot(), nlohmann::json::object()) << text;
  }
}

}  // namespace
}  // namespace tessary
