/*
 * Sends requests through http_send and checks both ends of the exchange: the Result the caller
 * gets, and what the server saw arrive. The first two tests each start a LoopbackServer and build
 * their URL from its base_url(). The failure test starts none, since none of its URLs leads to a
 * server.
 */
#include "figma/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "loopback_server.h"

namespace tessary::figma {
namespace {

using ::testing::HasSubstr;

TEST(HttpClient, HeadersAreLowerCasedTrimmedAndTheFirstValueWins) {
  testing::LoopbackServer server;
  server.respond([](const httplib::Request&, httplib::Response& response) {
    response.status = 429;
    response.headers.emplace("X-Figma-Plan-Tier", "  starter ");
    // Header names compare without case in httplib, but the container keeps duplicates, so both
    // values are there to be sent and the lookup has to give 5.
    response.headers.emplace("Retry-After", "5");
    response.headers.emplace("retry-after", "7");
    response.set_content("x", "text/plain");
  });
  Result<HttpResponse> response = http_send({server.base_url() + "/v1/me", {}, std::nullopt, std::nullopt});
  // A 429 still makes an ok Result; the error side is for exchanges that gave no response.
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response.value().status, 429);
  EXPECT_EQ(response.value().header("x-figma-plan-tier"), "starter");
  EXPECT_EQ(response.value().header("RETRY-AFTER"), "5");
  EXPECT_EQ(response.value().header("x-figma-upgrade-link"), std::nullopt);
  EXPECT_EQ(response.value().body, "x");
}

TEST(HttpClient, PostSendsBodyAndHeadersAsGiven) {
  testing::LoopbackServer server;
  std::string big(5000, 'a');  // large enough that libcurl would otherwise ask "Expect: 100-continue"
  Result<HttpResponse> response = http_send(
      {server.base_url() + "/v1/oauth/token", {"Content-Type: application/x-www-form-urlencoded"}, big, std::nullopt});
  ASSERT_TRUE(response.ok()) << response.error();
  // only_request also fails the test if the POST arrived more than once.
  testing::SeenRequest seen = server.only_request();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.body, big);
  EXPECT_EQ(seen.header_count("Expect"), 0u);
}

TEST(HttpClient, FailuresAreLibcurlsOwnText) {
  Result<HttpResponse> refused = http_send({"http://127.0.0.1:1/v1/me", {}, std::nullopt, std::nullopt});
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error(), HasSubstr("Failed to connect to 127.0.0.1 port 1"));

  Result<HttpResponse> malformed = http_send({"not a url", {}, std::nullopt, std::nullopt});
  ASSERT_FALSE(malformed.ok());
  EXPECT_FALSE(malformed.error().empty());

  // Ordinary libcurl builds can read file URLs, so this fails only if http_send limits the
  // schemes.
  Result<HttpResponse> other_scheme = http_send({"file:///etc/passwd", {}, std::nullopt, std::nullopt});
  ASSERT_FALSE(other_scheme.ok());
  EXPECT_THAT(other_scheme.error(), HasSubstr("file"));
}

}  // namespace
}  // namespace tessary::figma
