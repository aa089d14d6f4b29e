/*
 * Checks the commands that read data from Figma: the request each one sends, the text it returns
 * on success or failure, and how long it waits. A test sets the local server's answer, runs a
 * command and compares the recorded request target as a whole string. Where a loop needs to see
 * one request by itself, it starts its own server and points TESSARY_FIGMA_API_BASE at it before
 * the call. Tests of slow answers shorten the time limits first and let the server's handler sleep
 * past them in real time.
 */
#include "figma/data_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "figma/image_download.h"
#include "figma/time_limits.h"
#include "loopback_server.h"

namespace tessary::figma {
namespace {

using testing::FigmaServerTest;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using DataCommandsTest = FigmaServerTest;

// ids(3) gives "1:1", "2:2", "3:3". The number shows the position, so a wrong order or a cut in
// the wrong place is visible in the target.
std::vector<std::string> ids(int count) {
  std::vector<std::string> list;
  for (int i = 1; i <= count; ++i) list.push_back(std::to_string(i) + ":" + std::to_string(i));
  return list;
}

// Puts the separator before each item but the first; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& list, const std::string& separator) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) out += (i ? separator : "") + list[i];
  return out;
}

// One command with its arguments fixed except for the token, so that a single loop can run them
// all. The target is what the server must see, and the prefix is the failure text up to the
// status.
struct CommandCase {
  const char* name;
  std::function<Result<std::string>(const std::string& token)> run;
  const char* target;
  const char* failure_prefix;
};

// Shared by the success and the failure test, so a command added here is covered by both. Note the
// two ways of writing ids: the nodes request encodes colon and comma as %3A and %2C, while the
// images request leaves them as they are.
std::vector<CommandCase> every_command() {
  return {
      {"me", [](const std::string& t) { return get_me(t); }, "/v1/me", "Figma API returned"},
      {"file", [](const std::string& t) { return get_file(t, "AbC123"); }, "/v1/files/AbC123", "Figma API returned"},
      {"file shallow", [](const std::string& t) { return get_file_shallow(t, "AbC123", std::nullopt); },
       "/v1/files/AbC123?depth=2", "Figma API returned"},
      {"file nodes",
       [](const std::string& t) {
         // No depth is given, yet depth=1 is sent.
         return get_file_nodes(t, "AbC123", {"1:2", "3:4"}, std::nullopt);
       },
       "/v1/files/AbC123/nodes?ids=1%3A2%2C3%3A4&depth=1", "Figma Nodes API returned"},
      {"images",
       [](const std::string& t) {
         // The scale of 2.0 is above the upper bound, so the target below says scale=1.
         return get_images(t, "AbC123", {"1:2", "3:4"}, 2.0);
       },
       "/v1/images/AbC123?ids=1:2,3:4&format=jpg&scale=1", "Figma Images API returned"},
      {"team projects", [](const std::string& t) { return get_team_projects(t, "1234567890"); },
       "/v1/teams/1234567890/projects", "Figma Projects API returned"},
      {"project files", [](const std::string& t) { return get_project_files(t, "987"); }, "/v1/projects/987/files",
       "Figma Project Files API returned"},
  };
}

TEST_F(DataCommandsTest, EachCommandSendsItsRequestWithTheBearerToken) {
  for (const CommandCase& command : every_command()) {
    // A new server for each command, since only_request expects a single one and the fixture's
    // server would gather them all.
    testing::LoopbackServer server;
    setenv("TESSARY_FIGMA_API_BASE", server.base_url().c_str(), 1);
    // The answer names the command, so a reply meant for another command would not match.
    server.respond(200, "{\"answer\":\"" + std::string(command.name) + "\"}");
    Result<std::string> result = command.run("figu_token");
    ASSERT_TRUE(result.ok()) << command.name << ": " << result.error();
    EXPECT_EQ(result.value(), "{\"answer\":\"" + std::string(command.name) + "\"}");
    testing::SeenRequest seen = server.only_request();
    EXPECT_EQ(seen.method, "GET") << command.name;
    EXPECT_EQ(seen.target, command.target) << command.name;
    EXPECT_EQ(seen.header("Authorization"), "Bearer figu_token") << command.name;
    EXPECT_EQ(seen.header_count("Authorization"), 1u) << command.name;
  }
}

TEST_F(DataCommandsTest, NonSuccessStatusFailsWithTheCommandsPrefixAndTheWholeBody) {
  const std::string body = "{\"status\":403,\"err\":\"Invalid scope\"}";
  for (const CommandCase& command : every_command()) {
    // The fixture's server will do here, as only the failure text is compared and no requests are
    // counted.
    server_.respond(403, body, {{"Retry-After", "30"}, {"X-Figma-Plan-Tier", "starter"}});
    Result<std::string> result = command.run("t");
    ASSERT_FALSE(result.ok()) << command.name;
    // No rate-limit details on this route, even when the headers are there.
    EXPECT_EQ(result.error(), std::string(command.failure_prefix) + " 403 Forbidden: " + body) << command.name;
  }
}

TEST_F(DataCommandsTest, FileMetaIsPacedAndItsFailureCarriesFiguresToWaitBy) {
  server_.respond(200, R"({"file":{"name":"Shop","last_touched_at":"2026-12-01T10:00:00Z","version":"7"}})");
  // The space in the key becomes %20 because it stands in the path; in the nodes query a space
  // becomes "+".
  auto meta = get_file_meta("figu_token", "Ab C");
  ASSERT_TRUE(meta) << meta.error();
  testing::SeenRequest seen = server_.only_request();
  EXPECT_EQ(seen.target, "/v1/files/Ab%20C/meta");
  EXPECT_EQ(seen.header("Authorization"), "Bearer figu_token");

  // A check for changes is unattended: it must know how long Figma asks it to wait.
  server_.respond(429, R"({"status":429,"err":"Rate limit exceeded"})", {{"Retry-After", "120"}});
  // This failure has the form "Figma API 429 ... retry-after=120: body", without the word
  // "returned" that the other commands use. The wait stands between the status and the body, so it
  // can be read without parsing the body.
  auto limited = get_file_meta("t", "K");
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error(),
            R"(Figma API 429 Too Many Requests retry-after=120: {"status":429,"err":"Rate limit exceeded"})");
  // A success status with a body that is not JSON is a failure here too.
  server_.respond(200, "not json");
  EXPECT_FALSE(get_file_meta("t", "K"));
}

TEST_F(DataCommandsTest, FailureTextsOfSomeStatuses) {
  server_.respond(429, "{\"status\":429,\"err\":\"Rate limit exceeded\"}");
  EXPECT_EQ(get_images("t", "K", {"1:2"}, std::nullopt).error(),
            "Figma Images API returned 429 Too Many Requests: {\"status\":429,\"err\":\"Rate limit exceeded\"}");
  // An empty body leaves the message ending in a colon and a space; the plain text of the next
  // case is passed on as it is.
  server_.respond(404, "", {}, "text/plain");
  EXPECT_EQ(get_file_nodes("t", "K", {"1:2"}, std::nullopt).error(), "Figma Nodes API returned 404 Not Found: ");
  server_.respond(400, "Request too large", {}, "text/plain");
  EXPECT_EQ(get_file("t", "K").error(), "Figma API returned 400 Bad Request: Request too large");
}

TEST_F(DataCommandsTest, SuccessThatIsNotJsonFailsWithTheReadersDescription) {
  struct Case {
    const char* body;
    const char* description;
  };
  // The parser's message is the whole error, with no command prefix. Its columns count from 1: in
  // the third body the first object fills columns 1 to 7, a space is column 8, and the second "{"
  // is column 9.
  const Case cases[] = {
      {"",
       "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
       "unexpected end of input; expected '[', '{', or a literal"},
      {"<html>",
       "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
       "invalid literal; last read: '<'"},
      {"{\"a\":1} {}",
       "[json.exception.parse_error.101] parse error at line 1, column 9: syntax error while parsing "
       "value - unexpected '{'; expected end of input"},
  };
  for (const Case& c : cases) {
    server_.respond(200, c.body, {}, "text/plain");
    EXPECT_EQ(get_me("t").error(), c.description) << c.body;
  }
  // Any single JSON value resolves, not only objects.
  for (const char* body : {"[1,2]", "\"text\"", "null", "  {\"a\":[]}\n"}) {
    // The last of these has spaces in front and a newline behind, and both come back: the body is
    // checked by parsing but returned as received.
    server_.respond(200, body);
    EXPECT_EQ(get_me("t").value(), body);
  }
}

TEST_F(DataCommandsTest, NodeIdsAreCutToTwentyInTheirOrder) {
  server_.respond(200, "{}");
  // Ids 21 to 25 are dropped without an error, so a caller with more than twenty nodes must split
  // the list itself.
  ASSERT_TRUE(get_file_nodes("t", "K", ids(25), std::nullopt).ok());
  ASSERT_TRUE(get_images("t", "K", ids(25), std::nullopt).ok());
  auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 2u);
  std::vector<std::string> first20 = ids(20);
  // Builds the expected ids by joining with the encoded comma and then replacing the colons.
  // Searching from the start each time still ends, because "%3A" holds no colon.
  std::string encoded_ids = joined(first20, "%2C");
  for (size_t at = encoded_ids.find(':'); at != std::string::npos; at = encoded_ids.find(':')) {
    encoded_ids.replace(at, 1, "%3A");
  }
  EXPECT_EQ(seen[0].target, "/v1/files/K/nodes?ids=" + encoded_ids + "&depth=1");
  // A literal check that 20:20 is the last id, independent of the helpers that built the expected
  // text.
  EXPECT_THAT(seen[0].target, HasSubstr("20%3A20&depth=1"));
  EXPECT_EQ(seen[1].target, "/v1/images/K?ids=" + joined(first20, ",") + "&format=jpg&scale=1");
}

TEST_F(DataCommandsTest, NodesQueryIsFormEncoded) {
  server_.respond(200, "{}");
  struct Case {
    std::vector<std::string> ids;
    std::optional<uint32_t> depth;
    const char* target;
  };
  // A missing depth becomes 1, but an explicit 0 is sent as 0. The largest 32-bit value is written
  // in full, and an empty list still sends "ids=". In the last case the ids are joined first and
  // encoded after: ";" becomes %3B, the joining comma %2C, the space "+" and "&" %26.
  const Case cases[] = {
      {{"1:2", "3:4"}, std::nullopt, "/v1/files/K/nodes?ids=1%3A2%2C3%3A4&depth=1"},
      {{}, std::nullopt, "/v1/files/K/nodes?ids=&depth=1"},
      {{"1:2"}, 0u, "/v1/files/K/nodes?ids=1%3A2&depth=0"},
      {{"1:2"}, 4294967295u, "/v1/files/K/nodes?ids=1%3A2&depth=4294967295"},
      {{"I1:2;3:4", "a b&c"}, 2u, "/v1/files/K/nodes?ids=I1%3A2%3B3%3A4%2Ca+b%26c&depth=2"},
  };
  for (const Case& c : cases) {
    testing::LoopbackServer server;
    setenv("TESSARY_FIGMA_API_BASE", server.base_url().c_str(), 1);
    ASSERT_TRUE(get_file_nodes("t", "K", c.ids, c.depth).ok());
    EXPECT_EQ(server.only_request().target, c.target);
  }
}

TEST_F(DataCommandsTest, ShallowFileDepth) {
  server_.respond(200, "{}");
  // Without a depth this command asks for 2, where the nodes command asks for 1. An explicit 0
  // again counts as a value, not as missing.
  ASSERT_TRUE(get_file_shallow("t", "K", std::nullopt).ok());
  ASSERT_TRUE(get_file_shallow("t", "K", 0u).ok());
  ASSERT_TRUE(get_file_shallow("t", "K", 1u).ok());
  auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].target, "/v1/files/K?depth=2");
  EXPECT_EQ(seen[1].target, "/v1/files/K?depth=0");
  EXPECT_EQ(seen[2].target, "/v1/files/K?depth=1");
}

TEST_F(DataCommandsTest, ImageScaleIsClampedAndWrittenShortest) {
  server_.respond(200, "{\"images\":{}}");
  // The scale is held between 0.5 and 1, and a missing one is 1: 2.0 gives 1, while 0.2 and -3.0
  // give 0.5. The number is written with the fewest digits that read back as the same double, so
  // 1.0 is "1", and 0.1 + 0.7, which falls just short of 0.8, keeps all its digits.
  const std::pair<std::optional<double>, const char*> cases[] = {
      {std::nullopt, "scale=1"}, {2.0, "scale=1"},       {1.0, "scale=1"},
      {0.2, "scale=0.5"},        {0.5, "scale=0.5"},     {0.75, "scale=0.75"},
      {0.6, "scale=0.6"},        {1.0000001, "scale=1"}, {0.1 + 0.7, "scale=0.7999999999999999"},
      {-3.0, "scale=0.5"},
  };
  for (const auto& [scale, expected] : cases) {
    testing::LoopbackServer server;
    setenv("TESSARY_FIGMA_API_BASE", server.base_url().c_str(), 1);
    ASSERT_TRUE(get_images("t", "K", {"1:2"}, scale).ok());
    EXPECT_EQ(server.only_request().target, std::string("/v1/images/K?ids=1:2&format=jpg&") + expected);
  }
}

TEST_F(DataCommandsTest, ArgumentsCannotPointTheRequestElsewhere) {
  // Each argument must stay inside its own part of the address. An encoded slash keeps
  // "K/../../me" one path segment, and an encoded "?" and "#" leave depth=1 as the only query. A
  // segment that is just ".." has its dots encoded too, since it could otherwise be resolved as
  // the parent folder, turning /v1/teams/../projects into /v1/projects. In image ids "&", "=" and
  // "#" are encoded, while colon and comma stay.
  server_.respond(200, "{}");
  ASSERT_TRUE(get_file("t", "K/../../me").ok());
  ASSERT_TRUE(get_file_shallow("t", "K?depth=9#", 1u).ok());
  ASSERT_TRUE(get_team_projects("t", "..").ok());
  ASSERT_TRUE(get_project_files("t", "1/files?x").ok());
  ASSERT_TRUE(get_images("t", "K", {"1:2&scale=4", "3:4#"}, std::nullopt).ok());
  auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].target, "/v1/files/K%2F..%2F..%2Fme");
  EXPECT_EQ(seen[1].target, "/v1/files/K%3Fdepth=9%23?depth=1");
  EXPECT_EQ(seen[2].target, "/v1/teams/%2E%2E/projects");
  EXPECT_EQ(seen[3].target, "/v1/projects/1%2Ffiles%3Fx/files");
  EXPECT_EQ(seen[4].target, "/v1/images/K?ids=1:2%26scale%3D4,3:4%23&format=jpg&scale=1");
}

TEST_F(DataCommandsTest, ImagesThatDoNotArriveInTimeFailWithTheTimeOutText) {
  TimeLimits limits;
  // The server answers after 800 ms: too late for the 200 ms given to images, well in time for the
  // ten seconds given to files. One handler thus shows that each command goes by its own limit.
  limits.images = std::chrono::milliseconds(200);
  limits.file = std::chrono::seconds(10);
  ScopedTimeLimits shorter(limits);
  server_.respond([](const httplib::Request&, httplib::Response& response) {
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    response.set_content("{\"images\":{}}", "application/json");
  });
  Result<std::string> images = get_images("t", "K", {"1:2"}, std::nullopt);
  ASSERT_FALSE(images.ok());
  EXPECT_THAT(images.error(), StartsWith("Operation timed out after"));
  // The same answer is in time for the file command's longer limit.
  EXPECT_TRUE(get_file("t", "K").ok());
}

TEST_F(DataCommandsTest, APictureThatDoesNotArriveInTimeFailsAndOneThatDoesIsKeptWhole) {
  TimeLimits limits;
  limits.image_download = std::chrono::milliseconds(200);
  ScopedTimeLimits shorter(limits);
  server_.respond([](const httplib::Request& request, httplib::Response& response) {
    // Only this path is delayed, so the same server and the same limit give both outcomes.
    if (request.path == "/slow.png") std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // The length is passed because the bytes contain a zero, where a plain C string would end: one
    // byte, "PNG", the zero and "bytes" make 10.
    response.set_content(std::string("\x89PNG\0bytes", 10), "image/png");
  });
  auto slow = download_image(server_.base_url() + "/slow.png");
  ASSERT_FALSE(slow.ok());
  EXPECT_THAT(slow.error(), HasSubstr("timed out"));
  auto quick = download_image(server_.base_url() + "/quick.png");
  ASSERT_TRUE(quick.ok()) << quick.error();
  // The download gives a pair, the status first and then the raw bytes.
  EXPECT_EQ(quick.value().first, 200);
  EXPECT_EQ(quick.value().second, std::string("\x89PNG\0bytes", 10));
}

TEST_F(DataCommandsTest, BodyThatStallsHalfwayTimesOut) {
  TimeLimits limits;
  limits.file_nodes = std::chrono::milliseconds(300);
  ScopedTimeLimits shorter(limits);
  server_.respond([](const httplib::Request&, httplib::Response& response) {
    // Promises 1000 bytes, sends the 9 of {"nodes": and then stalls for 900 ms, three times the
    // limit. The limit must therefore cover the whole transfer, not just the wait for the first
    // byte. Returning false afterwards ends the handler's side.
    response.set_content_provider(1000, "application/json", [](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset == 0) {
        sink.write("{\"nodes\":", 9);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(900));
      return false;
    });
  });
  Result<std::string> nodes = get_file_nodes("t", "K", {"1:2"}, std::nullopt);
  ASSERT_FALSE(nodes.ok());
  EXPECT_THAT(nodes.error(), HasSubstr("timed out"));
}

TEST_F(DataCommandsTest, UnreachableServiceFailsWithTheClientText) {
  setenv("TESSARY_FIGMA_API_BASE", "http://127.0.0.1:1", 1);
  Result<std::string> result = get_team_projects("t", "1");
  ASSERT_FALSE(result.ok());
  // Only the start is compared, as the client's text may go on after the port.
  EXPECT_THAT(result.error(), StartsWith("Failed to connect to 127.0.0.1 port 1"));
}

}  // namespace
}  // namespace tessary::figma
