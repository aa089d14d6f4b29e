/*
 * Runs the exchange of a Figma login code for a token against the fixture's local server and
 * checks both sides of it. Each test sets the answer the server is to give, makes the call, then
 * looks at the recorded request or at the text that came back. An answer stays in force until the
 * next one is set, so one test can try several in turn. Most tests pass the client id and secret
 * as arguments; the internal entry point takes them from the environment, which the fixture clears
 * afterwards.
 */
#include "figma/code_exchange.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/base64.h"
#include "loopback_server.h"

namespace tessary::figma {
namespace {

using testing::FigmaServerTest;
using ::testing::HasSubstr;

class CodeExchangeTest : public FigmaServerTest {
 protected:
  // The environment belongs to the whole process, so a client id left set would reach later tests.
  // The base fixture is taken down last.
  void TearDown() override {
    unsetenv("TESSARY_FIGMA_CLIENT_ID");
    unsetenv("TESSARY_FIGMA_CLIENT_SECRET");
    FigmaServerTest::TearDown();
  }
};

constexpr const char kClientId[] = "AbCdEfGhIjKlMnOpQrStUv";                        // 22 letters and digits
constexpr const char kClientSecret[] = "0123456789abcdefghijABCDEFGHIJ0123456789";  // 40

TEST_F(CodeExchangeTest, PostsTheFormWithBasicCredentials) {
  server_.respond(200, "{\"access_token\":\"figu_abc\",\"refresh_token\":\"r\",\"expires_in\":7776000}");
  Result<std::string> result =
      exchange_oauth_code(kClientId, kClientSecret, "http://127.0.0.1:8787/api/auth/figma/callback", "c0de");
  ASSERT_TRUE(result.ok()) << result.error();

  testing::SeenRequest seen = server_.only_request();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/v1/oauth/token");
  EXPECT_EQ(seen.header("Authorization"), "Basic " + base64_encode(std::string(kClientId) + ":" + kClientSecret));
  // The same header as a literal, so a mistake in base64_encode can't hide by being on both sides.
  // Id, colon and secret make 22 + 1 + 40 = 63 bytes, a multiple of three, hence no "=" at the
  // end.
  EXPECT_EQ(seen.header("Authorization"),
            "Basic QWJDZEVmR2hJaktsTW5PcFFyU3RVdjowMTIzNDU2Nzg5YWJjZGVmZ2hpakFCQ0RFRkdISUowMTIzNDU2Nzg5");
  EXPECT_EQ(seen.header("Content-Type"), "application/x-www-form-urlencoded");
  // With an Expect header the client could hold the body back until the server answers 100
  // Continue.
  EXPECT_EQ(seen.header_count("Expect"), 0u);
  EXPECT_EQ(seen.body,
            "redirect_uri=http%3A%2F%2F127.0.0.1%3A8787%2Fapi%2Fauth%2Ffigma%2Fcallback&code=c0de"
            "&grant_type=authorization_code");
  // The secret is never in the body.
  EXPECT_THAT(seen.body, ::testing::Not(HasSubstr(kClientSecret)));
  EXPECT_THAT(seen.body, ::testing::Not(HasSubstr(kClientId)));
}

TEST_F(CodeExchangeTest, TokenObjectIsReturnedWhole) {
  // A nested field the exchange has no use for shows that the answer comes back byte for byte, not
  // rebuilt from known fields.
  const std::string body =
      "{\"user_id\":\"123\",\"access_token\":\"figu_abc\",\"expires_in\":7776000,\"refresh_token\":\"r\","
      "\"unused\":{\"nested\":[1,2]}}";
  server_.respond(200, body);
  EXPECT_EQ(exchange_oauth_code("id", "secret", "http://x/cb", "c").value(), body);
}

TEST_F(CodeExchangeTest, CodeAndRedirectAreEncodedAndPaddingShows) {
  server_.respond(200, "{}");
  // In a form a space becomes "+", so a real plus must become %2B: "a+b/c=d e" is sent as
  // "a%2Bb%2Fc%3Dd+e".
  ASSERT_TRUE(exchange_oauth_code("ab", "c", "https://host:1/p?q=1", "a+b/c=d e").ok());
  testing::SeenRequest seen = server_.only_request();
  EXPECT_EQ(seen.body,
            "redirect_uri=https%3A%2F%2Fhost%3A1%2Fp%3Fq%3D1&code=a%2Bb%2Fc%3Dd+e&grant_type=authorization_code");
  EXPECT_EQ(seen.header("Authorization"), "Basic YWI6Yw==");  // "ab:c", 4 bytes: two "="
}

TEST_F(CodeExchangeTest, NonSuccessFailsWithTheBodyAsReceived) {
  const std::string body = "{\"error\":true,\"status\":400,\"message\":\"OAuth app with client id X doesn't exist\"}";
  server_.respond(400, body);
  EXPECT_EQ(exchange_oauth_code("id", "secret", "http://x/cb", "c").error(),
            "Figma OAuth returned 400 Bad Request: " + body);
  // With an empty body the message still ends in the colon and space.
  server_.respond(500, "", {}, "text/plain");
  EXPECT_EQ(exchange_oauth_code("id", "secret", "http://x/cb", "c").error(),
            "Figma OAuth returned 500 Internal Server Error: ");
}

TEST_F(CodeExchangeTest, SuccessThatIsNotJsonFails) {
  // A success status is not enough; the body must also parse as JSON. An empty body and a
  // form-style answer each fail with the parser's own words.
  server_.respond(200, "", {}, "text/plain");
  EXPECT_THAT(exchange_oauth_code("id", "secret", "http://x/cb", "c").error(), HasSubstr("unexpected end of input"));
  server_.respond(200, "access_token=abc", {}, "text/plain");
  EXPECT_THAT(exchange_oauth_code("id", "secret", "http://x/cb", "c").error(),
              HasSubstr("[json.exception.parse_error.101]"));
}

TEST_F(CodeExchangeTest, UnreachableEndpointFailsWithTheClientText) {
  // The fixture is already set up by now, so this works only because the address is read when the
  // call is made.
  setenv("TESSARY_FIGMA_API_BASE", "http://127.0.0.1:1", 1);
  EXPECT_THAT(exchange_oauth_code("id", "secret", "http://x/cb", "c").error(),
              HasSubstr("Failed to connect to 127.0.0.1 port 1"));
}

TEST_F(CodeExchangeTest, InternalExchangeUsesTheSettingsAndTheLoginCallback) {
  setenv("TESSARY_FIGMA_CLIENT_ID", kClientId, 1);
  setenv("TESSARY_FIGMA_CLIENT_SECRET", kClientSecret, 1);
  server_.respond(200, "{\"access_token\":\"figu_abc\"}");
  // Takes the code alone: id and secret come from the two settings above, and the redirect is the
  // app's own login callback, which has to appear in the body.
  Result<std::string> result = figma_exchange_oauth_code_internal("");
  ASSERT_TRUE(result.ok()) << result.error();
  testing::SeenRequest seen = server_.only_request();
  EXPECT_EQ(seen.header("Authorization"), "Basic " + base64_encode(std::string(kClientId) + ":" + kClientSecret));
  // An empty code is still sent, as an empty field.
  EXPECT_EQ(seen.body,
            "redirect_uri=http%3A%2F%2F127.0.0.1%3A8787%2Fapi%2Fauth%2Ffigma%2Fcallback&code="
            "&grant_type=authorization_code");
}

}  // namespace
}  // namespace tessary::figma
