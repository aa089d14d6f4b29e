/*
 * Exercises sign-in by personal token, the login service's HTTP answers and reads for a session,
 * all in one process and with no network. Figma is a set of lambdas and the credential store is a
 * map, so a test can steer what is accepted and then look at what was asked and kept. TokenService
 * puts one configuration behind both sign_in_with_token and auth_response. OAuthSession hands
 * read_for_session a read and a refresh that share live_token, the token its Figma accepts. The
 * lambdas of both fixtures capture this, so a fixture has to stay where it was built.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "loopback/http/http.h"
#include "loopback/login/auth_service.h"
#include "loopback/login/session_reads.h"
#include "tests/support/raw_client.h"
#include "tests/support/temp_dir.h"

namespace tessary {
namespace {
using nlohmann::json;

// Credential items in memory, so a test can see what was kept and what went.
class MemoryCredentials final : public CredentialStore {
 public:
  // A second store under the same state replaces the secret, which is how a renewed token takes
  // the place of the old one.
  Status store(const std::string& state, const std::string& secret) override {
    items[state] = secret;
    return ok_status();
  }
  // An unknown state gives nullopt, so a missing item is not confused with a stored empty secret.
  std::optional<std::string> load(const std::string& state) override {
    auto it = items.find(state);
    return it == items.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  // Removing a state that is not there succeeds too, since erasing a missing key does nothing.
  Status remove(const std::string& state) override {
    items.erase(state);
    return ok_status();
  }
  Status remove_all() override {
    items.clear();
    return ok_status();
  }
  // Keyed by session state; the tests read each value as JSON with the token under access_token.
  std::map<std::string, std::string> items;
};

// Serves both as Figma's answer and as the user expected back from the sign-in.
constexpr char kUser[] = R"({"id":"42","handle":"Ada","email":"ada@example.com"})";

// A login service's configuration whose Figma knows one personal token, "figd_good".
struct TokenService {
  // Members go in reverse order, so config lets go of its session store before the credentials
  // that store points to and the folder that holds its file.
  testing::TempDir dir;
  MemoryCredentials credentials;
  AuthServiceConfig config;
  // Filled on every call, also on those that fail, so an empty list proves that Figma was not
  // asked.
  std::vector<std::pair<figma::FigmaToken, std::string>> reads;
  // A test puts a failure here to play a Figma out of reach.
  Result<std::string> figma_answer = std::string(kUser);

  TokenService() {
    config.sessions = std::make_shared<SessionStore>(dir.path() / "figma-auth-sessions.json", &credentials);
    config.allowed_origins = {"tessary://app"};
    // Has to match the Host header that the requests below send, just as the secret has to match
    // their bearer token.
    config.allowed_hosts = {"127.0.0.1:8787"};
    config.secret = "launch-secret";
    config.figma_get = [this](const figma::FigmaToken& token, const std::string& path) -> Result<std::string> {
      reads.emplace_back(token, path);
      // An outage comes before the token check: even the good token gets this failure.
      if (!figma_answer) return figma_answer;
      if (token.value != "figd_good")
        return fail(ErrorKind::kRefusedByFigma, "Figma API 403 Forbidden: {\"status\":403,\"err\":\"Invalid token\"}");
      return figma_answer;
    };
  }

  // A request of the page, with the launch secret.
  std::string get(std::string_view target) {
    // The whole request goes in as text and the whole response comes back as text, so no port is
    // opened. The empty line at the end closes the headers.
    return auth_response("GET " + std::string(target) +
                             " HTTP/1.1\r\nHost: 127.0.0.1:8787\r\nAuthorization: Bearer launch-secret\r\n\r\n",
                         config);
  }
};

// Skips the nine characters of "HTTP/1.1 " and stops at the first line end. For "HTTP/1.1 404 Not
// Found" the line ends at 22, so 13 characters are taken: "404 Not Found".
std::string status_of(const std::string& response) { return response.substr(9, response.find("\r\n") - 9); }
json body_of(const std::string& response) { return json::parse(std::string(http::body_of(response))); }

TEST(TokenSignIn, AnAcceptedTokenBecomesAConnectedSessionKeptInTheCredentialStoreOnly) {
  TokenService service;
  // The blanks around the token must be trimmed before it is sent, because the fake Figma accepts
  // the exact text alone.
  auto signed_in = sign_in_with_token(service.config, "  figd_good\n");
  ASSERT_TRUE(signed_in) << signed_in.error();
  json answer = json::parse(signed_in.value());
  EXPECT_EQ(answer["ok"], true);
  EXPECT_EQ(answer["user"], json::parse(kUser));
  std::string state = answer["state"];
  ASSERT_EQ(service.reads.size(), 1u);
  EXPECT_EQ(service.reads[0].second, "/me");
  EXPECT_TRUE(service.reads[0].first.personal);
  EXPECT_EQ(service.reads[0].first.value, "figd_good");

  auto session = service.config.sessions->connected_session_credential(state);
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->token.personal);
  EXPECT_EQ(session->token.value, "figd_good");
  EXPECT_EQ(json::parse(service.credentials.items.at(state))["access_token"], "figd_good");
  // The session file never holds the token.
  std::ifstream file(service.dir.path() / "figma-auth-sessions.json");
  std::string saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The raw text is searched, not a parsed field, so the token is found wherever in the file it
  // might be.
  EXPECT_EQ(saved.find("figd_good"), std::string::npos) << saved;

  // After a restart the session reads Figma with the same personal token.
  SessionStore reloaded(service.dir.path() / "figma-auth-sessions.json", &service.credentials);
  // This store shares just the file and the credential map with the first one, so whatever it
  // finds was really saved.
  reloaded.load();
  auto again = reloaded.connected_session_credential(state);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->token.personal);
  EXPECT_EQ(again->token.value, "figd_good");
}

TEST(TokenSignIn, ARefusedOrMalformedTokenStoresNothing) {
  struct Case {
    const char* what;
    const char* token;
    // False where the form of the token alone is enough to turn it down.
    bool asks_figma;
  };
  // The first token is well formed and has to be asked about; the other four must be stopped
  // before any read. In the last one the hex escape ends at the g, which is no hex digit, so a
  // single byte of value 1 sits inside the token.
  for (const Case& c : {Case{"a token Figma refuses", "figd_bad", true}, Case{"an empty token", "", false},
                        Case{"only blanks", " \t\n", false}, Case{"a token with a blank inside", "figd good", false},
                        Case{"a control character", "figd_\x01good", false}}) {
    TokenService service;
    auto signed_in = sign_in_with_token(service.config, c.token);
    ASSERT_FALSE(signed_in) << c.what;
    // The user gets the same message whether Figma said no or the token was never sent.
    EXPECT_EQ(signed_in.error(), kTokenRefused) << c.what;
    EXPECT_EQ(service.reads.size(), c.asks_figma ? 1u : 0u) << c.what;
    EXPECT_TRUE(service.credentials.items.empty()) << c.what;
    EXPECT_EQ(service.config.sessions->snapshot(), json::object()) << c.what;
  }
}

TEST(TokenSignIn, FigmaOutOfReachIsSaidSoAndStoresNothing) {
  TokenService service;
  // Given without the kRefusedByFigma kind, so the outage is reported with its cause and the token
  // is not called refused.
  service.figma_answer = fail("Could not connect to server");
  auto signed_in = sign_in_with_token(service.config, "figd_good");
  ASSERT_FALSE(signed_in);
  EXPECT_EQ(signed_in.error(), "Tessary could not reach Figma to check the token: Could not connect to server");
  EXPECT_TRUE(service.credentials.items.empty());
}

// A personal access token never crosses a socket: the login service has no route that takes one,
// so a squatter on its port is never sent one either.
TEST(TokenSignIn, TheLoginServiceTakesNoToken) {
  TokenService service;
  std::string body = R"({"token":"figd_good"})";
  // Host, origin and secret all match the configuration, so the 404 speaks of the route and not of
  // a caller turned away. Content-Length is counted from the body, here 21 bytes.
  auto response = auth_response(
      "POST /api/auth/figma/token HTTP/1.1\r\nHost: 127.0.0.1:8787\r\nOrigin: tessary://app\r\n"
      "Authorization: Bearer launch-secret\r\nContent-Type: application/json\r\n"
      "Content-Length: " +
          std::to_string(body.size()) + "\r\n\r\n" + body,
      service.config);
  EXPECT_EQ(status_of(response), "404 Not Found");
  EXPECT_TRUE(service.reads.empty());
  EXPECT_EQ(service.config.sessions->snapshot(), json::object());
}

TEST(LoginService, WithoutAFigmaAppTheBrowserLoginSaysToUseAToken) {
  TokenService service;
  service.config.oauth_app = false;
  auto response = service.get("/api/auth/figma/start");
  EXPECT_EQ(status_of(response), "503 Service Unavailable");
  EXPECT_EQ(body_of(response)["error"], kNoOAuthApp);
  // A login that cannot go on leaves no half-begun session behind.
  EXPECT_EQ(service.config.sessions->snapshot(), json::object());
}

// An OAuth session on a fake Figma whose tokens last an hour, in virtual time.
struct OAuthSession {
  testing::TempDir dir;
  MemoryCredentials credentials;
  // Declared after the folder and the credentials because it is built from both.
  SessionStore sessions{dir.path() / "figma-auth-sessions.json", &credentials};
  // In seconds. The first token is given at 1,000,000 and so ends at 1,003,600.
  int64_t now = 1'000'000;
  // Changing this without a refresh makes the token held by the session a refused one.
  std::string live_token = "access-1";
  int refreshes = 0;
  Result<std::string> refresh_answer = std::string();  // empty: a new token each time
  std::vector<std::string> reads;                      // the tokens Figma was read with

  OAuthSession() {
    // The clock has to be in place before connect, or the end of the first token would not be
    // counted in virtual time.
    sessions.set_clock([this] { return now; });
    sessions.connect("tessary-1",
                     json{{"access_token", "access-1"}, {"refresh_token", "refresh-1"}, {"expires_in", 3600}});
  }
  FigmaRead read() {
    return [this](const figma::FigmaToken& token, const std::string&) -> Result<std::string> {
      // Noted before the check, so refused tries show up in the list as well.
      reads.push_back(token.value);
      if (token.value != live_token)
        return fail(ErrorKind::kRefusedByFigma, "Figma API 403 Forbidden: {\"status\":403,\"err\":\"Token expired\"}");
      return std::string(R"({"ok":true})");
    };
  }
  TokenRefresh refresh() {
    return [this](const std::string& refresh_token) -> Result<std::string> {
      // The answer below carries no refresh token, so a second renewal has to come with the first
      // one again.
      EXPECT_EQ(refresh_token, "refresh-1");
      ++refreshes;
      if (!refresh_answer) return refresh_answer;
      // The count has already gone up, so the first refresh gives "access-2". From here on the
      // older token is refused.
      live_token = "access-" + std::to_string(refreshes + 1);
      return json{{"access_token", live_token}, {"expires_in", 3600}}.dump();
    };
  }
  // Looks the session up afresh each time, so a later call starts from what an earlier one
  // renewed.
  Result<std::string> call() {
    auto credential = sessions.connected_session_credential("tessary-1");
    EXPECT_TRUE(credential);
    return read_for_session(sessions, *credential, "/me", read(), refresh());
  }
};

TEST(SessionReads, ATokenAboutToExpireIsRenewedBeforeTheRead) {
  OAuthSession oauth;
  ASSERT_TRUE(oauth.call());
  EXPECT_EQ(oauth.refreshes, 0);
  // 3400 of the 3600 seconds are gone and 200 are left, less than the 300 at which renewal is due.
  oauth.now += 3600 - 200;        // within five minutes of the end
  oauth.live_token = "access-2";  // Figma has moved on: the old one would be refused
  auto answer = oauth.call();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(oauth.refreshes, 1);
  // The first entry is from the call before the clock moved. The second call went straight to the
  // new token, with no refused read between.
  EXPECT_EQ(oauth.reads, (std::vector<std::string>{"access-1", "access-2"}));
  // The renewed token and its new end are kept, the token in the credential store only.
  auto kept = oauth.sessions.connected_session_credential("tessary-1");
  EXPECT_EQ(kept->token.value, "access-2");
  EXPECT_EQ(kept->refresh_token, "refresh-1");
  EXPECT_EQ(*kept->expires_at, oauth.now + 3600);
  EXPECT_EQ(json::parse(oauth.credentials.items.at("tessary-1"))["access_token"], "access-2");
}

TEST(SessionReads, ARefusedTokenIsRenewedAndTheReadTriedOnceMore) {
  OAuthSession oauth;
  // The clock stands still, so the refusal is the one thing that can set off a renewal.
  oauth.live_token = "access-2";  // revoked early, before its time was up
  auto answer = oauth.call();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(oauth.refreshes, 1);
  EXPECT_EQ(oauth.reads, (std::vector<std::string>{"access-1", "access-2"}));
}

TEST(SessionReads, ARefreshFigmaRefusesEndsTheSignInAndSaysSo) {
  OAuthSession oauth;
  oauth.live_token = "gone";
  // The kind decides the outcome: a refusal by Figma ends the sign-in, while a plain failure, as
  // in the next test, leaves it alive.
  oauth.refresh_answer =
      fail(ErrorKind::kRefusedByFigma, "Figma OAuth returned 400 Bad Request: {\"message\":\"Invalid refresh token\"}");
  auto answer = oauth.call();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), kSignInExpired);
  // The session can still be looked up once expired, which lets a caller tell an ended sign-in
  // from one that never was.
  EXPECT_TRUE(oauth.sessions.connected_session_credential("tessary-1")->expired);
  // Later reads fail at once, without asking Figma again.
  oauth.reads.clear();
  EXPECT_EQ(oauth.call().error(), kSignInExpired);
  EXPECT_TRUE(oauth.reads.empty());
  EXPECT_EQ(oauth.refreshes, 1);
  // A clear and a new sign-in start afresh.
  oauth.sessions.clear();
  EXPECT_FALSE(oauth.sessions.connected_session_credential(""));
}

TEST(SessionReads, ARefreshThatCannotReachFigmaIsTriedAgainLater) {
  OAuthSession oauth;
  oauth.live_token = "access-2";
  oauth.refresh_answer = fail("Could not resolve host");
  auto answer = oauth.call();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Could not resolve host");
  EXPECT_FALSE(oauth.sessions.connected_session_credential("tessary-1")->expired);
  // The failed try was counted too, so this second refresh gives "access-3", and the repeated read
  // passes with it.
  oauth.refresh_answer = std::string();
  EXPECT_TRUE(oauth.call());
}

TEST(SessionReads, APersonalTokenIsNeverRenewed) {
  OAuthSession oauth;
  std::string state = oauth.sessions.connect_personal("figd_old").value();
  auto credential = oauth.sessions.connected_session_credential(state);
  auto answer = read_for_session(oauth.sessions, *credential, "/me", oauth.read(), oauth.refresh());
  ASSERT_FALSE(answer);
  // The refusal reaches the caller with its kind unchanged, even though a refresh was on offer.
  EXPECT_EQ(answer.kind(), ErrorKind::kRefusedByFigma);
  EXPECT_EQ(oauth.refreshes, 0);
}

TEST(SessionReads, TwoReadsThatFindTheTokenRefusedRenewItOnce) {
  OAuthSession oauth;
  oauth.live_token = "access-2";
  // Keeps "access-1" while the call below renews the session to "access-2".
  auto stale = oauth.sessions.connected_session_credential("tessary-1");
  ASSERT_TRUE(oauth.call());
  // A read that took the session before the renewal finds the token changed and uses it.
  auto answer = read_for_session(oauth.sessions, *stale, "/me", oauth.read(), oauth.refresh());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(oauth.refreshes, 1);
}

TEST(SessionStatus, AnExpiredSignInIsSaid) {
  TokenService service;
  // With no expires_in there is no known end, so the sign-in expires here through mark_expired and
  // not by the clock.
  service.config.sessions->connect("tessary-7", json{{"access_token", "a"}, {"refresh_token", "r"}});
  service.config.sessions->mark_expired("tessary-7");
  auto response = service.get("/api/auth/figma/session?state=tessary-7");
  EXPECT_EQ(body_of(response)["expired"], true);
  auto proxied = service.get("/api/figma/me?state=tessary-7");
  EXPECT_EQ(status_of(proxied), "401 Unauthorized");
  EXPECT_EQ(body_of(proxied)["error"], kSignInExpired);
}

}  // namespace
}  // namespace tessary
