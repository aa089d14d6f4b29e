/*
 * Drives the session-token request path end to end: the gate that spaces requests, the HTTP call,
 * the line written to standard error, and the cache that can stand in after a 429. Each call goes
 * through the fixture, which returns the result together with the lines written during it. The
 * gate runs on a virtual clock, so its waits cost no real time, while the HTTP time limit runs on
 * the real one. Several tests make two calls in order, because the first must fill the cache
 * before the second can be answered from it.
 */
#include "figma/gateway.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "figma/request_gate.h"
#include "figma/response_cache.h"
#include "figma/time_limits.h"
#include "loopback_server.h"
#include "virtual_time.h"

namespace tessary::figma {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::FigmaServerTest;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::lines_of;
using testing::VirtualTime;

class GatewayTest : public FigmaServerTest {
 protected:
  // What the caller gets and what was written during the call, kept together so a test can check
  // both from one request.
  struct Outcome {
    Result<std::string> result;
    std::vector<std::string> lines;
  };
  // One call through a virtual-time gate, with the standard-error lines it wrote. The virtual
  // clock first moves on a minute, so only the test of the gate itself sees wait lines.
  Outcome get(const std::string& path, const std::string& token = "figd_session_token") {
    // A minute is longer than the 15 seconds the gate puts between file requests, so a call made
    // through here finds the gate open.
    time_.advance(std::chrono::minutes(1));
    return get_at_once(path, token);
  }
  Outcome get_at_once(const std::string& path, const std::string& token = "figd_session_token") {
    ::testing::internal::CaptureStderr();
    // Kept in a variable so the call has finished before the captured text is collected; otherwise
    // its lines could be missed.
    Result<std::string> result = figma_get_with_token(gate_, FigmaToken{token}, path);
    return {std::move(result), lines_of(::testing::internal::GetCapturedStderr())};
  }

  // Must stand before the gate: members are built in the order they are declared, and the gate
  // takes its clock and sleeper from this one.
  VirtualTime time_;
  RequestGate gate_{time_.clock(), time_.sleeper()};
};

TEST_F(GatewayTest, SuccessReturnsTheRawBodyAndWritesTheDiagnosticLine) {
  // The double space after the comma would be lost if the body were parsed and written out again.
  const std::string body = "{\"name\":\"Design tokens\",  \"document\":{\"id\":\"0:0\"}}";
  server_.respond(200, body);
  Outcome outcome = get("/files/AbC123?depth=1");
  ASSERT_TRUE(outcome.result.ok()) << outcome.result.error();
  EXPECT_EQ(outcome.result.value(), body);
  // The line shows the path as the caller gave it, query included and without the "/v1" that the
  // server sees.
  EXPECT_THAT(outcome.lines, ElementsAre("Tessary Figma API: 200 OK /files/AbC123?depth=1"));

  testing::SeenRequest seen = server_.only_request();
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target, "/v1/files/AbC123?depth=1");
  EXPECT_EQ(seen.header("Authorization"), "Bearer figd_session_token");
  EXPECT_EQ(seen.header_count("Authorization"), 1u);
}

TEST_F(GatewayTest, PathIsSentUnchanged) {
  server_.respond(200, "{}");
  // Unlike the nodes command, this route leaves encoding to the caller: colon and comma arrive as
  // written.
  ASSERT_TRUE(get("/files/K/nodes?ids=1:2,3:4&depth=1").result.ok());
  ASSERT_TRUE(get("/images/K?ids=1:2,3:4&format=jpg&scale=0.5").result.ok());
  auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/v1/files/K/nodes?ids=1:2,3:4&depth=1");
  EXPECT_EQ(seen[1].target, "/v1/images/K?ids=1:2,3:4&format=jpg&scale=0.5");
}

TEST_F(GatewayTest, SuccessOnAFilePathIsCachedUnderTheWholePath) {
  // Status 201 shows that caching is not tied to 200 alone.
  server_.respond(201, "{\"v\":1}");
  ASSERT_TRUE(get("/files/K?depth=2").result.ok());
  // The file name is made from the path together with its query, so each depth of the same file
  // has its own copy.
  std::ifstream file(cache_folder() / figma_response_cache_name("/files/K?depth=2"));
  std::string stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(stored, "{\"v\":1}");
  EXPECT_THAT(stored, ::testing::Not(HasSubstr("figd_session_token")));
}

TEST_F(GatewayTest, SuccessOnOtherPathsIsNeverCached) {
  server_.respond(200, "{\"ok\":true}");
  for (const char* path : {"/images/K?ids=1:2&format=jpg&scale=1", "/teams/1/projects", "/projects/2/files", "/me"}) {
    ASSERT_TRUE(get(path).result.ok()) << path;
  }
  // The folder itself is missing, so nothing was written under any name.
  EXPECT_FALSE(fs::exists(cache_folder()));
}

TEST_F(GatewayTest, TooManyRequestsOnACachedFilePathAnswersWithTheCopy) {
  server_.respond(200, "{\"old\":true}");
  ASSERT_TRUE(get("/files/K").result.ok());
  // The caller sees a success with the older body. That it is a copy shows only in the second
  // line; the first still reports the 429 and the wait Figma asked for.
  server_.respond(429, "{\"status\":429,\"err\":\"Rate limit exceeded\"}", {{"Retry-After", "30"}});
  Outcome outcome = get("/files/K");
  ASSERT_TRUE(outcome.result.ok()) << outcome.result.error();
  EXPECT_EQ(outcome.result.value(), "{\"old\":true}");
  EXPECT_THAT(outcome.lines, ElementsAre("Tessary Figma API: 429 Too Many Requests /files/K retry-after=30",
                                         "Tessary Figma API: using cached response for /files/K after 429"));
}

TEST_F(GatewayTest, TooManyRequestsWithoutACopyOfThatExactPathFails) {
  server_.respond(200, "{\"old\":true}");
  ASSERT_TRUE(get("/files/K").result.ok());
  const std::string body = "{\"status\":429,\"err\":\"Rate limit exceeded\"}";
  server_.respond(429, body, {{"Retry-After", "396"}, {"X-Figma-Plan-Tier", "starter"}});
  // The copy was stored for "/files/K". With "?depth=2" the path is another one, and answering
  // from that copy would give a tree of the wrong depth.
  Outcome outcome = get("/files/K?depth=2");
  ASSERT_FALSE(outcome.result.ok());
  EXPECT_EQ(outcome.result.error(), "Figma API 429 Too Many Requests retry-after=396 plan-tier=starter: " + body);
  EXPECT_THAT(
      outcome.lines,
      ElementsAre("Tessary Figma API: 429 Too Many Requests /files/K?depth=2 retry-after=396 plan-tier=starter"));
}

TEST_F(GatewayTest, TooManyRequestsOutsideFilePathsIsAlwaysAFailure) {
  // A copy planted under the images path's cache name is never consulted.
  fs::create_directories(cache_folder());
  std::ofstream(figma_response_cache_path("/images/K?ids=1:2")) << "{}";
  server_.respond(429, "slow down");
  Outcome outcome = get("/images/K?ids=1:2");
  ASSERT_FALSE(outcome.result.ok());
  EXPECT_EQ(outcome.result.error(), "Figma API 429 Too Many Requests: slow down");
}

TEST_F(GatewayTest, OtherFailuresAreNotAnsweredFromTheCache) {
  server_.respond(200, "{\"old\":true}");
  ASSERT_TRUE(get("/files/K").result.ok());
  // Only a 429 falls back to the copy; a 503 reaches the caller although a copy of this same path
  // is there.
  server_.respond(503, "busy");
  Outcome outcome = get("/files/K");
  ASSERT_FALSE(outcome.result.ok());
  EXPECT_EQ(outcome.result.error(), "Figma API 503 Service Unavailable: busy");
}

TEST_F(GatewayTest, HeaderDetailsInTheirFixedOrder) {
  struct Case {
    const char* name;
    httplib::Headers headers;
    const char* details;
  };
  // Details appear as retry-after, plan-tier, rate-limit-type, upgrade-link, whatever order the
  // headers came in, and absent ones leave no gap. A value with a byte outside visible ASCII,
  // space and tab drops that detail whole: "1" followed by the delete character gives nothing, not
  // "1". The other details stay, as in the case with the accented plan name.
  const Case cases[] = {
      {"none", {}, ""},
      {"only the limit type", {{"X-Figma-Rate-Limit-Type", "low"}}, " rate-limit-type=low"},
      {"all four, sent in another order",
       {{"X-Figma-Upgrade-Link", "https://www.figma.com/pricing"},
        {"X-Figma-Rate-Limit-Type", "high"},
        {"X-Figma-Plan-Tier", "enterprise"},
        {"Retry-After", "60"}},
       " retry-after=60 plan-tier=enterprise rate-limit-type=high upgrade-link=https://www.figma.com/pricing"},
      {"non-ASCII value is left out",
       {{"Retry-After", "10"}, {"X-Figma-Plan-Tier", "pro\xc3\xa9"}, {"X-Figma-Rate-Limit-Type", "low"}},
       " retry-after=10 rate-limit-type=low"},
      {"tab inside a value counts as visible", {{"X-Figma-Plan-Tier", "a\tb"}}, " plan-tier=a\tb"},
      {"control character is left out", {{"Retry-After", "1\x7f"}}, ""},
  };
  for (const Case& c : cases) {
    server_.respond(500, "{\"err\":\"boom\"}", c.headers);
    Outcome outcome = get("/teams/1/projects");
    ASSERT_FALSE(outcome.result.ok()) << c.name;
    // The same details must stand in the error and in the diagnostic line, between the status or
    // path and whatever follows.
    EXPECT_EQ(outcome.result.error(),
              std::string("Figma API 500 Internal Server Error") + c.details + ": {\"err\":\"boom\"}")
        << c.name;
    EXPECT_THAT(outcome.lines,
                ElementsAre(std::string("Tessary Figma API: 500 Internal Server Error /teams/1/projects") + c.details))
        << c.name;
  }
}

TEST_F(GatewayTest, OnlyTheFirstValueOfARepeatedHeaderCounts) {
  // Sends the header twice, with 5 and 99; the error must carry just the 5.
  server_.respond([](const httplib::Request&, httplib::Response& response) {
    response.status = 429;
    response.headers.emplace("Retry-After", "5");
    response.headers.emplace("Retry-After", "99");
    response.set_content("x", "text/plain");
  });
  EXPECT_EQ(get("/images/K?ids=1").result.error(), "Figma API 429 Too Many Requests retry-after=5: x");
}

TEST_F(GatewayTest, UnknownStatusAndLongBodyAreReportedWhole) {
  // Long enough to show up any shortening of the error text. Status 599 has no standard reason
  // phrase, so a fixed placeholder takes its place.
  const std::string body(200000, 'b');
  server_.respond(599, body, {}, "text/plain");
  Outcome outcome = get("/files/K");
  ASSERT_FALSE(outcome.result.ok());
  EXPECT_EQ(outcome.result.error(), "Figma API 599 <unknown status code>: " + body);
}

TEST_F(GatewayTest, BodyIsDecodedByItsCharset) {
  // In ISO-8859-1 the byte E9 is "é", which comes back as the two UTF-8 bytes C3 A9.
  server_.respond(200, "{\"name\":\"Caf\xe9\"}", {}, "application/json; charset=iso-8859-1");
  EXPECT_EQ(get("/files/K").result.value(), "{\"name\":\"Caf\xc3\xa9\"}");
  // Without a charset the body is read as UTF-8. The byte FF can't occur there, so it becomes the
  // replacement character EF BF BD instead of failing the request.
  server_.respond(200, "{\"name\":\"\xff\"}", {}, "application/json");
  EXPECT_EQ(get("/files/L").result.value(), "{\"name\":\"\xef\xbf\xbd\"}");
}

TEST_F(GatewayTest, TransportFailureIsTheClientTextWithoutADiagnosticLine) {
  setenv("TESSARY_FIGMA_API_BASE", "http://127.0.0.1:1", 1);
  Outcome outcome = get("/files/K");
  ASSERT_FALSE(outcome.result.ok());
  EXPECT_THAT(outcome.result.error(), HasSubstr("Failed to connect to 127.0.0.1 port 1"));
  // The diagnostic line reports a status, and here no answer came to give one.
  EXPECT_THAT(outcome.lines, IsEmpty());
}

TEST_F(GatewayTest, StalledAnswerTimesOut) {
  TimeLimits limits;
  // This limit is measured in real time, so the handler must really sleep past it; the virtual
  // clock serves only the gate.
  limits.session_request = std::chrono::milliseconds(200);
  ScopedTimeLimits shorter(limits);
  server_.respond([](const httplib::Request&, httplib::Response& response) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    response.set_content("{}", "application/json");
  });
  Outcome outcome = get("/files/K");
  ASSERT_FALSE(outcome.result.ok());
  EXPECT_THAT(outcome.result.error(), HasSubstr("timed out"));
  EXPECT_THAT(outcome.lines, IsEmpty());
}

TEST_F(GatewayTest, EveryRequestPassesTheGate) {
  server_.respond(200, "{}");
  // Both calls leave the clock where it is. The second file request comes zero seconds after the
  // first and so waits the full 15, which the virtual sleeper records without the test pausing.
  ASSERT_TRUE(get_at_once("/files/K").result.ok());
  Outcome second = get_at_once("/files/K?depth=1");
  ASSERT_TRUE(second.result.ok());
  EXPECT_THAT(second.lines, ElementsAre("Tessary Figma API: waiting 15s before next file-content request",
                                        "Tessary Figma API: 200 OK /files/K?depth=1"));
  EXPECT_THAT(time_.sleeps(), ElementsAre(std::chrono::seconds(15)));
  // "/me" is not paced.
  EXPECT_THAT(get_at_once("/me").lines, ElementsAre("Tessary Figma API: 200 OK /me"));
}

TEST_F(GatewayTest, CacheFailureStillAnswersTheCaller) {
  server_.respond(200, "{\"big\":true}");
  // The 190 digits make the cache file's name too long for the file system. The write fails after
  // the answer is in hand, so it costs a line on standard error and not the result.
  const std::string path = "/files/K?ids=" + std::string(190, '1');
  Outcome outcome = get(path);
  ASSERT_TRUE(outcome.result.ok());
  EXPECT_EQ(outcome.result.value(), "{\"big\":true}");
  EXPECT_THAT(outcome.lines,
              ElementsAre("Tessary Figma API: 200 OK " + path,
                          "Tessary could not cache Figma response for " + path + ": File name too long"));
}

TEST_F(GatewayTest, TokenAppearsInNoLineAndNoFailure) {
  // A refused token is where a message would most likely quote it, so both the error and the
  // written lines are searched.
  server_.respond(401, "{\"status\":401,\"err\":\"Invalid token\"}");
  Outcome outcome = get("/files/K", "figd_very_secret");
  ASSERT_FALSE(outcome.result.ok());
  EXPECT_THAT(outcome.result.error(), ::testing::Not(HasSubstr("figd_very_secret")));
  for (const std::string& line : outcome.lines) EXPECT_THAT(line, ::testing::Not(HasSubstr("figd_very_secret")));
}

}  // namespace
}  // namespace tessary::figma
