/*
 * Sends raw requests to one running auth server and compares whole answers byte for byte. The
 * server starts once, before the tests, and leaves its port in a static field that the
 * table-driven test reads.
 */
#include "loopback/auth_service.h"

#include <gtest/gtest.h>

#include <csignal>

#include "loopback/http.h"
#include "tests/support/raw_client.h"

namespace tessary {
namespace {
using testing::RawClient;

class AuthServer : public ::testing::Environment {
 public:
  void SetUp() override {
    // Writing to a closed connection raises SIGPIPE, which by default would end the whole test
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    // Port 0 asks the system for a free port, and the one in use comes back.
    port = start_auth_server(0);
    ASSERT_NE(port, 0);
  }
  static inline uint16_t port = 0;
};
// Registered before main runs; GoogleTest owns the object and deletes it.
const auto* const kServer = ::testing::AddGlobalTestEnvironment(new AuthServer);

struct AuthCase {
  const char* name;
  const char* request;
  std::string response;
};

class AuthExchange : public ::testing::TestWithParam<AuthCase> {};

TEST_P(AuthExchange, AnswersExactBytes) {
  EXPECT_EQ(RawClient::exchange(AuthServer::port, GetParam().request), GetParam().response);
}

const std::string kHealth = http::json_response(http::kOk, R"({"ok":true,"service":"tessary-desktop-auth"})");
const std::string kNotFound = http::json_response(http::kNotFound, R"({"ok":false,"error":"Not found"})");

// The path must match exactly, so a trailing slash or a query is not found, while /health answers
// GET and POST alike.
INSTANTIATE_TEST_SUITE_P(Table, AuthExchange,
                         ::testing::Values(AuthCase{"health", "GET /health HTTP/1.1\r\n\r\n", kHealth},
                                           AuthCase{"health_by_post", "POST /health HTTP/1.1\r\n\r\n", kHealth},
                                           AuthCase{"health_tabs", "GET\t/health\tHTTP/1.1\r\n\r\n", kHealth},
                                           AuthCase{"health_slash", "GET /health/ HTTP/1.1\r\n\r\n", kNotFound},
                                           AuthCase{"health_query", "GET /health?x HTTP/1.1\r\n\r\n", kNotFound},
                                           AuthCase{"options", "OPTIONS /api/auth/figma/start HTTP/1.1\r\n\r\n",
                                                    http::preflight_response()},
                                           AuthCase{"unknown", "GET /nothing HTTP/1.1\r\n\r\n", kNotFound},
                                           AuthCase{"empty", "", kNotFound}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessary
