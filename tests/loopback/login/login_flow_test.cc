// The whole browser login against the fake Figma service, with tokens in a real secret
// service (gnome-keyring in a private D-Bus session, started by the test's launcher).
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "loopback/http/http.h"
#include "loopback/login/auth_service.h"
#include "platform/desktop/secret_credential_store.h"
#include "platform/desktop/worker_pool.h"
#include "tests/support/fake_figma.h"
#include "tests/support/raw_client.h"
#include "tests/support/temp_dir.h"

namespace tessary {
namespace {
using nlohmann::json;
using testing::body_of;
using testing::header_of;
using testing::RawClient;

constexpr char kClientId[] = "AbCdEfGhIjKlMnOpQrStUv";
constexpr char kClientSecret[] = "s3cr3tS3CR3Ts3cr3tS3CR3Ts3cr3tS3CR3Tabcd";

Result<std::string> on_worker_pool(std::function<Result<std::string>()> call) {
  auto promise = std::make_shared<std::promise<Result<std::string>>>();
  auto future = promise->get_future();
  WorkerPool::shared().submit([promise, call = std::move(call)] { promise->set_value(call()); });
  return future.get();
}

class LoginFlow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::signal(SIGPIPE, SIG_IGN);
    fake_ = new testing::FakeFigma(kClientId, kClientSecret);
    ASSERT_NE(fake_->port(), 0) << "the fake Figma service did not start";
    ::setenv("TESSARY_FIGMA_API_BASE", fake_->base().c_str(), 1);
    ::setenv("TESSARY_FIGMA_OAUTH_URL", (fake_->base() + "/oauth").c_str(), 1);
    ::setenv("TESSARY_FIGMA_CLIENT_ID", kClientId, 1);
    ::setenv("TESSARY_FIGMA_CLIENT_SECRET", kClientSecret, 1);
  }
  static void TearDownTestSuite() { delete fake_; }

  void SetUp() override {
    ::setenv("HOME", home_.path().c_str(), 1);
    (void)credentials_.remove_all();
    fake_->request("POST", "/__control/reset");
    port_ = start_service();
  }

  uint16_t start_service() {
    AuthServiceConfig config = default_auth_config(&credentials_, on_worker_pool);
    config.port = 0;
    config.secret = "flow-secret";
    return start_auth_server(std::move(config));
  }

  static std::string get(uint16_t port, const std::string& target) {
    return RawClient::exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                         "\r\nOrigin: tessary://app\r\nAuthorization: Bearer flow-secret\r\n\r\n");
  }
  std::string get(const std::string& target) const { return get(port_, target); }

  // start → the fake's consent page → back to our callback. Returns the state and the page.
  std::pair<std::string, std::string> log_in() {
    auto started = json::parse(body_of(get("/api/auth/figma/start")));
    std::string auth_url = started["authUrl"];
    std::string oauth_target = auth_url.substr(fake_->base().size());
    auto redirect = fake_->request("GET", oauth_target);
    std::string location = header_of(redirect, "Location");
    EXPECT_TRUE(location.starts_with("http://127.0.0.1:8787/api/auth/figma/callback?")) << redirect;
    std::string callback = location.substr(std::string("http://127.0.0.1:8787").size());
    return {started["state"], get(callback)};
  }

  size_t token_requests() const {
    auto seen = json::parse(body_of(fake_->request("GET", "/__control/requests")));
    size_t count = 0;
    for (const auto& request : seen) count += request["path"] == "/v1/oauth/token";
    return count;
  }

  std::string session_file() const {
    std::ifstream in(home_.path() / "Library" / "Application Support" / "Tessary" / "figma-auth-sessions.json");
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  static inline testing::FakeFigma* fake_ = nullptr;
  testing::TempDir home_;
  SecretCredentialStore credentials_;
  uint16_t port_ = 0;
};

TEST_F(LoginFlow, ConnectsReadsTheUserAndSurvivesARestart) {
  auto [state, page] = log_in();
  EXPECT_EQ(page.substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(body_of(page), "<h1>Figma connected to Tessary</h1><p>You can return to the Tessary app.</p>");
  auto status = json::parse(body_of(get("/api/auth/figma/session?state=" + state)));
  EXPECT_EQ(status["connected"], true);
  EXPECT_EQ(status["state"], state);
  auto me = get("/api/figma/me?state=" + state);
  ASSERT_TRUE(me.starts_with("HTTP/1.1 200 OK")) << me;
  EXPECT_TRUE(json::parse(body_of(me)).contains("handle"));

  // The file names the session without its token; the token is in the secret service.
  EXPECT_EQ(session_file().find("access_token"), std::string::npos);
  EXPECT_TRUE(credentials_.load(state).has_value());

  // A restart of the service: the session and its token come back.
  uint16_t restarted = start_service();
  EXPECT_EQ(json::parse(body_of(get(restarted, "/api/auth/figma/session?state=" + state)))["state"], state);
  EXPECT_TRUE(get(restarted, "/api/figma/me?state=" + state).starts_with("HTTP/1.1 200 OK"));
}

const json kNotConnected = json::parse(R"({"connected":false})");

TEST_F(LoginFlow, TwoLoginsAnswerEachByItsOwnStateAndNoOtherStandsIn) {
  auto [a, page_a] = log_in();
  auto [b, page_b] = log_in();
  auto session_for = [&](const std::string& asked) {
    return json::parse(body_of(get("/api/auth/figma/session?state=" + asked)));
  };
  EXPECT_EQ(session_for(a)["state"], a);
  EXPECT_EQ(session_for(b)["state"], b);
  EXPECT_EQ(session_for("made-up"), kNotConnected);
  EXPECT_EQ(json::parse(body_of(get("/api/auth/figma/session"))), kNotConnected);
  EXPECT_TRUE(get("/api/figma/me?state=made-up").starts_with("HTTP/1.1 401 Unauthorized"));

  // A new login, still pending, is not connected, whoever else is.
  auto pending = json::parse(body_of(get("/api/auth/figma/start")))["state"].get<std::string>();
  EXPECT_EQ(session_for(pending), kNotConnected);

  get("/api/auth/figma/clear");
  EXPECT_EQ(body_of(get("/api/auth/figma/session?state=" + a)), R"({"connected":false})");
  EXPECT_EQ(session_file(), "{}");
  EXPECT_FALSE(credentials_.load(a).has_value());
  EXPECT_FALSE(credentials_.load(b).has_value());
}

TEST_F(LoginFlow, ACallbackForAStateThatIsNotPendingMakesNoExchange) {
  auto [state, page] = log_in();
  size_t exchanges = token_requests();
  EXPECT_EQ(exchanges, 1u);
  for (const std::string& asked : {state, std::string("tessary-never-started")}) {
    auto refused = get("/api/auth/figma/callback?code=whatever&state=" + asked);
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 400 Bad Request")) << refused;
    EXPECT_NE(refused.find("<h1>Tessary Figma login failed</h1>"), std::string::npos);
  }
  EXPECT_EQ(token_requests(), exchanges);
}

TEST_F(LoginFlow, ARefusedCodeIsReportedOnThePageAndTheLoginStaysPending) {
  auto state = json::parse(body_of(get("/api/auth/figma/start")))["state"].get<std::string>();
  auto page = get("/api/auth/figma/callback?code=not-issued&state=" + state);
  EXPECT_TRUE(page.starts_with("HTTP/1.1 500 Internal Server Error")) << page;
  EXPECT_NE(body_of(page).find("<h1>Tessary Figma login failed</h1><p>"), std::string::npos);
  EXPECT_EQ(body_of(get("/api/auth/figma/session?state=" + state)), R"({"connected":false})");
}

TEST_F(LoginFlow, ALegacyTokenInTheFileMovesIntoTheSecretService) {
  auto file = home_.path() / "Library" / "Application Support" / "Tessary" / "figma-auth-sessions.json";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file)
      << R"({"tessary-7":{"connectedAt":"1","status":"connected","token":{"access_token":"legacy-token"}},)"
         R"("__latest_connected_session__":"tessary-7"})";
  uint16_t port = start_service();
  EXPECT_TRUE(get(port, "/api/figma/me?state=tessary-7").starts_with("HTTP/1.1 200 OK"));
  get(port, "/api/auth/figma/start");  // any change saves
  EXPECT_EQ(session_file().find("legacy-token"), std::string::npos);
  EXPECT_EQ(json::parse(*credentials_.load("tessary-7"))["access_token"], "legacy-token");
}

TEST_F(LoginFlow, TwentyParallelRequestsWhileALoginCompletes) {
  auto [first, page] = log_in();
  std::atomic<int> ok{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 20; ++i) {
    clients.emplace_back([&, i] {
      auto answer = get((i % 2 ? "/api/figma/me?state=" : "/api/auth/figma/session?state=") + first);
      if (answer.starts_with("HTTP/1.1 200 OK")) ++ok;
    });
  }
  auto [second, second_page] = log_in();
  for (auto& client : clients) client.join();
  EXPECT_EQ(ok.load(), 20);
  EXPECT_TRUE(second_page.starts_with("HTTP/1.1 200 OK"));
  EXPECT_EQ(json::parse(body_of(get("/api/auth/figma/session?state=" + first)))["state"], first);
  EXPECT_EQ(json::parse(body_of(get("/api/auth/figma/session?state=" + second)))["state"], second);
}

// A request sleeping at the request gate never holds back another: /me answers while a
// second file request waits its turn.
TEST_F(LoginFlow, MeAnswersWhileFileRequestsWaitAtTheGate) {
  auto [state, page] = log_in();
  auto first = std::async(std::launch::async,
                          [&] { return get("/api/figma/file?key=design-tokens-file&depth=1&state=" + state); });
  EXPECT_TRUE(first.get().starts_with("HTTP/1.1 200 OK"));
  std::atomic<bool> second_done{false};
  auto second = std::async(std::launch::async, [&] {
    auto answer = get("/api/figma/file?key=design-tokens-file&depth=2&state=" + state);
    second_done = true;
    return answer;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let it reach the gate
  auto me = get("/api/figma/me?state=" + state);
  EXPECT_TRUE(me.starts_with("HTTP/1.1 200 OK"));
  EXPECT_FALSE(second_done.load()) << "the second file request should still be waiting at the gate";
  EXPECT_TRUE(second.get().starts_with("HTTP/1.1 200 OK"));
}

// Without a reachable secret service the login still works for this run; the failed save is
// reported and the token is never written anywhere in the clear.
TEST_F(LoginFlow, WithoutASecretServiceTheLoginWorksAndTheFailedSaveIsReported) {
  if (std::getenv("TESSARY_EXPECT_NO_SECRET_SERVICE") == nullptr) GTEST_SKIP() << "runs in the no-keyring pass";
  ::testing::internal::CaptureStderr();
  auto [state, page] = log_in();
  std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(page.starts_with("HTTP/1.1 200 OK")) << page;
  EXPECT_NE(errors.find("Tessary could not persist Figma auth session: "), std::string::npos) << errors;
  EXPECT_TRUE(get("/api/figma/me?state=" + state).starts_with("HTTP/1.1 200 OK"));
  EXPECT_EQ(session_file().find("access_token"), std::string::npos);
}

}  // namespace
}  // namespace tessary
