// The plugin bridge over real sockets: framing, body checks, queueing and crowds of clients, in
// one suite because they share its loopback client and the running service.
#include "loopback/bridge/bridge_service.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "loopback/bridge/body_check.h"
#include "loopback/http/http.h"
#include "tests/support/raw_client.h"

namespace tessary {
namespace {
using testing::RawClient;
using namespace std::chrono_literals;

// What the bridge hands over, in the order it does; a payload holding "refuse me" is refused
// as the library refuses a payload it cannot take.
class Imported {
 public:
  std::optional<ImportRefusal> operator()(std::string buffer, size_t offset) {
    std::string text = buffer.substr(offset);
    if (text.find("refuse me") != std::string::npos) {
      return ImportRefusal{http::kBadRequest, "Invalid payload: file must be an object"};
    }
    std::lock_guard lock(mutex_);
    texts_.push_back(std::move(text));
    return std::nullopt;
  }
  // Everything handed over since the last call, as a JSON list.
  std::string take_as_json_array() {
    std::lock_guard lock(mutex_);
    std::string out = "[";
    for (size_t i = 0; i < texts_.size(); ++i) out += (i > 0 ? "," : "") + texts_[i];
    texts_.clear();
    return out + "]";
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> texts_;
};

PayloadImporter importer_of(Imported& imported) {
  return [&imported](std::string buffer, size_t offset) { return imported(std::move(buffer), offset); };
}

// The token of the one plugin the test bridge knows.
constexpr char kToken[] = "paired-plugin-token";

BridgeConfig config_of(PayloadImporter import, uint16_t port = 0) {
  BridgeConfig config;
  config.port = port;
  config.import = std::move(import);
  config.admits = [](std::string_view token) { return token == kToken; };
  return config;
}

// One real bridge service on a free loopback port for the whole binary.
class BridgeServer : public ::testing::Environment {
 public:
  void SetUp() override {
    std::signal(SIGPIPE, SIG_IGN);
    port = start_bridge_server(config_of(importer_of(imported)));
    ASSERT_NE(port, 0);
    // What the service checks whole requests against, for the cases that build one by hand.
    config = config_of(importer_of(imported));
    config.allowed_hosts = {host_name()};
  }
  static std::string host_name() { return "127.0.0.1:" + std::to_string(port); }
  static inline Imported imported;
  static inline uint16_t port = 0;
  static inline BridgeConfig config;
};
const auto* const kServer = ::testing::AddGlobalTestEnvironment(new BridgeServer);

std::string answer(std::string_view status, std::string_view body) { return http::json_response(status, body); }

std::string host_line() { return "Host: " + BridgeServer::host_name() + "\r\n"; }

// An import's request line and headers as the paired plugin sends them, up to the body's length.
std::string import_head() {
  return "POST /api/bridge/import HTTP/1.1\r\n" + host_line() + "Authorization: Bearer " + kToken +
         "\r\nContent-Type: application/json\r\n";
}

std::string post(std::string_view body) {
  return import_head() + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

std::string take_all() { return BridgeServer::imported.take_as_json_array(); }

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override { take_all(); }
};

struct ExchangeCase {
  const char* name;
  std::string request;
  std::string response;
};

class BridgeExchange : public BridgeTest, public ::testing::WithParamInterface<ExchangeCase> {};

// Each request is sent with the service's Host header after its first line.
TEST_P(BridgeExchange, AnswersExactBytes) {
  std::string request = GetParam().request;
  if (size_t line_end = request.find("\r\n"); line_end != std::string::npos) request.insert(line_end + 2, host_line());
  EXPECT_EQ(RawClient::exchange(BridgeServer::port, request), GetParam().response);
}

const std::string kOk = answer(http::kOk, R"({"ok":true})");
const std::string kNotFound = answer(http::kNotFound, R"({"ok":false,"error":"Not found"})");

INSTANTIATE_TEST_SUITE_P(
    Table, BridgeExchange,
    ::testing::Values(ExchangeCase{"health", "GET /health HTTP/1.1\r\n\r\n",
                                   answer(http::kOk, R"({"ok":true,"service":"tessary-desktop-bridge"})")},
                      ExchangeCase{"health_without_version", "GET /health\r\n\r\n", kNotFound},
                      ExchangeCase{"health_with_query", "GET /health?x=1 HTTP/1.1\r\n\r\n", kNotFound},
                      ExchangeCase{"lower_case_method", "get /health HTTP/1.1\r\n\r\n", kNotFound},
                      ExchangeCase{"import_trailing_slash",
                                   "POST /api/bridge/import/ HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}", kNotFound},
                      ExchangeCase{"pair_by_get", "GET /api/bridge/pair HTTP/1.1\r\n\r\n", kNotFound},
                      ExchangeCase{"import_by_get", "GET /api/bridge/import HTTP/1.1\r\n\r\n", kNotFound},
                      ExchangeCase{"short_line", "GET /\r\n\r\n", kNotFound},
                      ExchangeCase{"options_anywhere", "OPTIONS /anything/at/all HTTP/1.1\r\n\r\n",
                                   http::preflight_response()},
                      ExchangeCase{"options_short", "OPTIONS /\r\n\r\n", http::preflight_response()},
                      ExchangeCase{"long_first_line_unknown", "DELETE /api/bridge/import HTTP/1.1\r\n\r\n", kNotFound}),
    [](const auto& info) { return std::string(info.param.name); });

// Imports of the paired plugin, sent whole.
TEST_F(BridgeTest, APairedPluginsImportsAreQueuedAsTheyAre) {
  struct Case {
    const char* body;
    std::string response;
  };
  for (const Case& c :
       {Case{R"({"file":{"key":"k"}})", kOk}, Case{"[1,2]", kOk}, Case{" \n {\"a\":1} \n", kOk},
        Case{"", answer(http::kBadRequest, R"({"ok":false,"error":"Invalid JSON: unexpected end of input )"
                                           R"(while parsing a value at line 1, column 1"})")}}) {
    EXPECT_EQ(RawClient::exchange(BridgeServer::port, post(c.body)), c.response) << c.body;
  }
  EXPECT_EQ(take_all(), "[{\"file\":{\"key\":\"k\"}},[1,2], \n {\"a\":1} \n]");
}

TEST_F(BridgeTest, InvalidUtf8InTheHeadersNamesItsIndex) {
  std::string request = "GET /health HTTP/1.1\r\n" + host_line() + "X-Name: \xFF\r\n\r\n";
  EXPECT_EQ(
      RawClient::exchange(BridgeServer::port, request),
      answer(http::kBadRequest, R"({"ok":false,"error":"Invalid UTF-8: invalid utf-8 sequence of 1 bytes from index )" +
                                    std::to_string(request.find('\xFF')) + "\"}"));
}

// Who may send: the paired plugin's frame (origin "null") or the designer's own processes (no
// origin), holding a paired token or the launch secret, addressed to the bridge by name. Pages in
// a browser (a loopback origin, a file, a sandboxed frame, any site), another user's process, a
// rebound host name: none gets a payload in, and none is read beyond its head.
struct RefusalCase {
  const char* name;
  std::string head;  // through the blank line; a body follows when the head names one
  std::string status;
  std::string body;
};

class BridgeRefusal : public BridgeTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(BridgeRefusal, IsAnsweredFromTheHeadAlone) {
  // The body never comes: an answer at all shows the head alone decided.
  std::string head = GetParam().head;
  for (size_t at = head.find("<bridge>"); at != std::string::npos; at = head.find("<bridge>")) {
    head.replace(at, 8, BridgeServer::host_name());
  }
  RawClient client(BridgeServer::port);
  client.send(head);
  std::string response = client.read_all();
  EXPECT_TRUE(response.starts_with("HTTP/1.1 " + GetParam().status + "\r\n")) << response;
  EXPECT_EQ(std::string(http::body_of(response)), GetParam().body);
  EXPECT_EQ(take_all(), "[]");
}

std::string import_line() { return "POST /api/bridge/import HTTP/1.1\r\n"; }
// The cases are made before the service has its port: "<bridge>" stands for its host name.
const std::string kHost = "Host: <bridge>\r\n";
std::string announcing(size_t bytes) { return "Content-Length: " + std::to_string(bytes) + "\r\n\r\n"; }
std::string bearer(std::string_view token) { return "Authorization: Bearer " + std::string(token) + "\r\n"; }
const std::string kJson = "Content-Type: application/json\r\n";
const std::string kForbiddenBody = R"({"ok":false,"error":"Forbidden"})";

INSTANTIATE_TEST_SUITE_P(
    Table, BridgeRefusal,
    ::testing::Values(
        RefusalCase{"no_token", import_line() + kHost + kJson + announcing(100), "401 Unauthorized",
                    std::string(kPairFirstBody)},
        RefusalCase{"a_text_plain_post_as_any_page_can_send",
                    import_line() + kHost + "Content-Type: text/plain;charset=UTF-8\r\n" + announcing(100),
                    "401 Unauthorized", std::string(kPairFirstBody)},
        RefusalCase{"a_file_page_or_sandboxed_frame_without_a_token",
                    import_line() + kHost + "Origin: null\r\n" + kJson + announcing(100), "401 Unauthorized",
                    std::string(kPairFirstBody)},
        RefusalCase{"a_wrong_token", import_line() + kHost + bearer("paired-plugin-tokeN") + kJson + announcing(100),
                    "401 Unauthorized", std::string(kPairFirstBody)},
        RefusalCase{"a_token_not_as_a_bearer",
                    import_line() + kHost + "Authorization: paired-plugin-token\r\n" + kJson + announcing(100),
                    "401 Unauthorized", std::string(kPairFirstBody)},
        RefusalCase{"a_paired_token_as_text_plain",
                    import_line() + kHost + bearer(kToken) + "Content-Type: text/plain\r\n" + announcing(100),
                    "415 Unsupported Media Type", R"({"ok":false,"error":"Send the payload as application/json."})"},
        RefusalCase{
            "a_page_on_a_loopback_origin",
            import_line() + kHost + "Origin: http://127.0.0.1:5173\r\n" + bearer(kToken) + kJson + announcing(100),
            "403 Forbidden", kForbiddenBody},
        RefusalCase{"any_site", import_line() + kHost + "Origin: https://evil.example\r\n" + kJson + announcing(100),
                    "403 Forbidden", kForbiddenBody},
        RefusalCase{"a_rebound_host",
                    import_line() + "Host: evil.example:43117\r\n" + bearer(kToken) + kJson + announcing(100),
                    "403 Forbidden", kForbiddenBody},
        RefusalCase{"no_host", import_line() + bearer(kToken) + kJson + announcing(100), "403 Forbidden",
                    kForbiddenBody},
        RefusalCase{"a_preflight_from_a_page",
                    "OPTIONS /api/bridge/import HTTP/1.1\r\n" + kHost + "Origin: http://localhost:8080\r\n\r\n",
                    "403 Forbidden", kForbiddenBody}),
    [](const auto& info) { return std::string(info.param.name); });

// The plugin's frame asks before it sends its token: only its opaque origin is told it may.
TEST_F(BridgeTest, APreflightLetsOnlyThePluginsFrameSendItsToken) {
  auto from_plugin = RawClient::exchange(BridgeServer::port, "OPTIONS /api/bridge/import HTTP/1.1\r\n" + host_line() +
                                                                 "Origin: null\r\nAccess-Control-Request-Headers: "
                                                                 "authorization,content-type\r\n\r\n");
  EXPECT_EQ(from_plugin, http::preflight_response(http::Cors{"null"}));
  EXPECT_NE(from_plugin.find("Access-Control-Allow-Origin: null\r\n"), std::string::npos);
  EXPECT_NE(from_plugin.find("Access-Control-Allow-Headers: Authorization, Content-Type\r\n"), std::string::npos);
  auto without_origin = RawClient::exchange(BridgeServer::port, "OPTIONS /x HTTP/1.1\r\n" + host_line() + "\r\n");
  EXPECT_EQ(without_origin.find("Access-Control-Allow-Origin"), std::string::npos);
  // The plugin's frame can read what its import got.
  std::string body = R"({"a":1})";
  auto imported =
      RawClient::exchange(BridgeServer::port, import_head() + "Origin: null\r\n" + announcing(body.size()) + body);
  EXPECT_EQ(imported, http::json_response(http::kOk, http::kOkBody, http::Cors{"null"}));
  EXPECT_EQ(take_all(), "[" + body + "]");
}

// A body's buffer grows with what arrives: announcing 96 MiB and sending one byte holds the room a
// small body starts with, not the announced size.
TEST(FramedRead, ABodyBufferGrowsWithTheBytesThatArriveNotTheAnnouncedLength) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  std::string head = "POST /api/bridge/import HTTP/1.1\r\nContent-Length: 100663000\r\n\r\n[";
  ASSERT_EQ(::write(pair[0], head.data(), head.size()), static_cast<ssize_t>(head.size()));
  ::shutdown(pair[0], SHUT_WR);
  auto read = http::read_framed(pair[1], kImportPadding);
  ::close(pair[0]);
  ::close(pair[1]);
  EXPECT_EQ(read.body_text(), "[");
  EXPECT_LT(read.body.capacity(), 2u << 20);
}

// Cases whose answer names a parser position are checked by content rather than bytes.
TEST_F(BridgeTest, StrayTextAfterTheValueIsInvalidJson) {
  auto response = RawClient::exchange(BridgeServer::port, post("{\"a\":1} tail"));
  EXPECT_TRUE(response.starts_with("HTTP/1.1 400 Bad Request\r\n")) << response;
  EXPECT_NE(response.find(R"({"ok":false,"error":"Invalid JSON: )"), std::string::npos) << response;
  EXPECT_NE(response.find("trailing characters after the JSON value at line 1, column 9"), std::string::npos)
      << response;
  EXPECT_EQ(take_all(), "[]");
}

TEST_F(BridgeTest, NoHeaderEndIsAMissingBody) {
  RawClient client(BridgeServer::port);
  client.send(import_head() + "Content-Length: 2");
  client.close_write();
  EXPECT_EQ(client.read_all(), answer(http::kBadRequest, R"({"ok":false,"error":"Missing body"})"));
}

TEST_F(BridgeTest, InvalidUtf8InTheBodyNamesItsIndex) {
  std::string request = post("\"\xC3\"");
  auto response = RawClient::exchange(BridgeServer::port, request);
  size_t index = request.find('\xC3');
  EXPECT_EQ(response, answer(http::kBadRequest,
                             R"({"ok":false,"error":"Invalid UTF-8: invalid utf-8 sequence of 1 bytes from index )" +
                                 std::to_string(index) + "\"}"));
}

TEST_F(BridgeTest, QueuedPayloadsAreTakenOnceInOrder) {
  EXPECT_EQ(RawClient::exchange(BridgeServer::port, post(R"({"z":1,"a":"é"})")), kOk);
  EXPECT_EQ(RawClient::exchange(BridgeServer::port, post("[1,2]")), kOk);
  EXPECT_EQ(take_all(), R"([{"z":1,"a":"é"},[1,2]])");
  EXPECT_EQ(take_all(), "[]");
}

TEST_F(BridgeTest, ARequestSplitAcrossWritesWithPausesIsReadWhole) {
  RawClient client(BridgeServer::port);
  std::string request = post(R"({"pages":[1,2,3]})");
  client.send_in_pieces({request.substr(0, 10), request.substr(10, 40), request.substr(50, 30), request.substr(80)},
                        60ms);
  EXPECT_EQ(client.read_all(), kOk);
  EXPECT_EQ(take_all(), R"([{"pages":[1,2,3]}])");
}

TEST_F(BridgeTest, BytesBeyondTheAnnouncedLengthBelongToTheBody) {
  // Content-Length 10, twelve body bytes in the first chunk: complete at once, whole body parsed.
  std::string request = import_head() + "Content-Length: 10\r\n\r\n{\"a\":12345}";
  EXPECT_EQ(RawClient::exchange(BridgeServer::port, request), kOk);
  EXPECT_EQ(take_all(), R"([{"a":12345}])");
}

TEST_F(BridgeTest, WithoutContentLengthOnlyWhatArrivedWithTheHeadersCounts) {
  EXPECT_EQ(RawClient::exchange(BridgeServer::port, import_head() + "\r\n{\"a\":1}"), kOk);
  RawClient late(BridgeServer::port);
  late.send(import_head() + "\r\n");
  std::this_thread::sleep_for(100ms);
  late.send("{\"a\":2}");
  auto response = late.read_all();
  EXPECT_TRUE(response.starts_with("HTTP/1.1 400 Bad Request")) << response;
  EXPECT_NE(response.find("Invalid JSON: "), std::string::npos);
  EXPECT_EQ(take_all(), R"([{"a":1}])");
}

TEST_F(BridgeTest, AnAnnouncedLengthNearTheLargestNumberIsReadAsFarAsTheBytesGo) {
  // With a long head, the head's size plus this length wraps around in 64 bits.
  RawClient client(BridgeServer::port);
  client.send(import_head() + "X-Pad: " + std::string(70000, 'p') +
              "\r\nContent-Length: 18446744073709483616\r\n\r\n{\"a\":1}");
  client.close_write();
  EXPECT_EQ(client.read_all(), kOk);
  EXPECT_EQ(take_all(), R"([{"a":1}])");
}

TEST_F(BridgeTest, APeerThatClosesAtOnceIsRefused) {
  RawClient client(BridgeServer::port);
  client.close_write();
  EXPECT_EQ(client.read_all(), answer(http::kForbidden, kForbiddenBody));
}

TEST_F(BridgeTest, HeadersThatNeverEndAreRefusedPastTheLimit) {
  RawClient client(BridgeServer::port);
  std::string junk(1 << 20, 'a');
  std::string response;
  std::thread reader([&] { response = client.read_all(); });
  client.send("POST /api/bridge/import HTTP/1.1\r\nX: ");
  for (size_t sent = 0; sent <= http::kFramedLimit + junk.size(); sent += junk.size()) {
    if (!client.send(junk)) break;  // the service stops reading once it has answered
  }
  reader.join();
  EXPECT_EQ(response, answer(http::kPayloadTooLarge, R"({"ok":false,"error":"Payload too large"})"));
}

TEST_F(BridgeTest, ABodyStillArrivingPastTheLimitIsRefused) {
  RawClient client(BridgeServer::port);
  std::string response;
  std::thread reader([&] { response = client.read_all(); });
  client.send(import_head() + "Content-Length: 200000000\r\n\r\n[");
  std::string chunk(1 << 20, ' ');
  for (size_t sent = 0; sent <= http::kFramedLimit + chunk.size(); sent += chunk.size()) {
    if (!client.send(chunk)) break;
  }
  reader.join();
  EXPECT_EQ(response, answer(http::kPayloadTooLarge, R"({"ok":false,"error":"Payload too large"})"));
  EXPECT_EQ(take_all(), "[]");
}

TEST_F(BridgeTest, DeepNestingIsRefusedAndNothingQueuedIsLost) {
  EXPECT_EQ(RawClient::exchange(BridgeServer::port, post(R"({"kept":true})")), kOk);
  auto response = RawClient::exchange(BridgeServer::port, post(std::string(1 << 20, '[')));
  EXPECT_TRUE(response.starts_with("HTTP/1.1 400 Bad Request")) << response.substr(0, 200);
  EXPECT_NE(response.find("Invalid JSON: nesting deeper than 1024 levels at line 1, column 1025"), std::string::npos)
      << response.substr(0, 300);
  std::string deep_but_closed = std::string(5000, '[') + std::string(5000, ']');
  response = RawClient::exchange(BridgeServer::port, post(deep_but_closed));
  EXPECT_TRUE(response.starts_with("HTTP/1.1 400 Bad Request")) << response.substr(0, 200);
  EXPECT_EQ(take_all(), R"([{"kept":true}])");
}

TEST_F(BridgeTest, APeerThatLeavesBeforeTheAnswerDoesNotHurtTheService) {
  constexpr int kLeavers = 20;
  for (int i = 0; i < kLeavers; ++i) {
    RawClient client(BridgeServer::port);
    client.send(post(std::string(300000, ' ') + "{}"));
    // Leave without reading: the answer meets a closed connection.
  }
  EXPECT_EQ(RawClient::exchange(BridgeServer::port, "GET /health HTTP/1.1\r\n" + host_line() + "\r\n"),
            answer(http::kOk, R"({"ok":true,"service":"tessary-desktop-bridge"})"));
  // Every payload still arrived; wait for all of them so none spills into the next test.
  size_t queued = 0;
  for (int round = 0; round < 500 && queued < kLeavers; ++round) {
    queued += nlohmann::json::parse(take_all()).size();
    if (queued < kLeavers) std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(queued, static_cast<size_t>(kLeavers));
}

// A large body arrives in pieces cut anywhere, inside characters too. The answer, with the
// positions it names, is the one the same bytes get when they are handed over whole.
struct PiecesCase {
  const char* name;
  std::string body;
};

std::string text_of(size_t size) {
  std::string text;
  while (text.size() < size) text += "Prix du café — 25 € 😀 ";
  return text;
}

std::string object_of(size_t size) { return R"({"pages":[{"name":"Café","text":")" + text_of(size) + R"("}]})"; }

std::string with_at(std::string text, double at, std::string_view inserted) {
  return text.insert(static_cast<size_t>(static_cast<double>(text.size()) * at), inserted);
}

class BridgeInPieces : public BridgeTest, public ::testing::WithParamInterface<PiecesCase> {};

TEST_P(BridgeInPieces, AnswersAsIfTheBodyCameWhole) {
  const std::string& body = GetParam().body;
  std::string request = post(body);
  size_t head_size = request.size() - body.size();
  http::FramedRead whole;
  whole.head = request.substr(0, head_size);
  whole.body = " " + body;
  whole.has_body = true;
  Imported reference;
  BridgeConfig config = BridgeServer::config;
  config.import = importer_of(reference);
  std::string expected = bridge_response(whole, config);

  // Pieces of 100,003 bytes end at every kind of place, inside characters too; one more cut
  // falls after the first byte of an emoji.
  std::vector<std::string> pieces;
  size_t emoji = request.find("\xF0\x9F", head_size + 150000);
  std::vector<size_t> cuts;
  for (size_t at = 100003; at < request.size(); at += 100003) cuts.push_back(at);
  if (emoji != std::string::npos) cuts.push_back(emoji + 1);
  std::sort(cuts.begin(), cuts.end());
  size_t from = 0;
  for (size_t cut : cuts) {
    pieces.push_back(request.substr(from, cut - from));
    from = cut;
  }
  pieces.push_back(request.substr(from));
  RawClient client(BridgeServer::port);
  client.send_in_pieces(pieces, 3ms);
  std::string response = client.read_all();
  EXPECT_EQ(response, expected) << response.substr(0, 300);
  EXPECT_EQ(take_all(), expected == kOk ? "[" + body + "]" : "[]");
}

INSTANTIATE_TEST_SUITE_P(
    Table, BridgeInPieces,
    ::testing::Values(PiecesCase{"valid_object", object_of(600000)},
                      PiecesCase{"valid_with_white_space_after", " \n" + object_of(400000) + "\n\n  "},
                      PiecesCase{"invalid_byte_late", with_at(object_of(600000), 0.8, "\xFF")},
                      PiecesCase{"lone_continuation_byte", with_at(object_of(600000), 0.5, "\x80")},
                      PiecesCase{"character_cut_off_at_the_end", object_of(600000) + "\xF0\x9F"},
                      PiecesCase{"surrogate_late", with_at(object_of(600000), 0.9, "\xED\xA0\x80")},
                      PiecesCase{"json_error_early_utf8_error_late",
                                 with_at("[1,]" + std::string(400000, ' '), 0.7, "\xC3\x28")},
                      PiecesCase{"json_error_early", "{\"a\" 1}" + std::string(400000, ' ')},
                      PiecesCase{"json_error_late", with_at(object_of(600000), 0.6, "\\x")},
                      PiecesCase{"control_character_late", with_at(object_of(600000), 0.6, "\x01")},
                      PiecesCase{"trailing_text", object_of(400000) + " tail"},
                      PiecesCase{"unfinished", object_of(400000).substr(0, 300000)},
                      PiecesCase{"nesting_too_deep", std::string(300000, '[')}),
    [](const auto& info) { return std::string(info.param.name); });

// A plugin payload of about `size` bytes: pages of frames whose text has look-alikes of the
// places where a large body's check is shared out.
std::string frames_of(size_t size, std::string_view last_frame = "") {
  std::string out = R"({"pages":[)";
  size_t page_size = size / 3;
  for (int page = 0; page < 3; ++page) {
    out += std::string(page ? "," : "") + R"({"name":"Café","frames":[)";
    for (size_t n = 0, end = out.size() + page_size; out.size() < end; ++n) {
      out += std::string(n ? ",\n" : "") + R"({"id":"1:)" + std::to_string(n) + R"(","text":")" + text_of(60) +
             R"( },{ \" ]},{"})";
    }
    if (page == 2 && !last_frame.empty()) out += "," + std::string(last_frame);
    out += "]}";
  }
  return out + "]}";
}

class BridgeLargeBody : public BridgeTest, public ::testing::WithParamInterface<PiecesCase> {};

// Bodies large enough to be checked on two threads get the answers of the one-thread checks.
TEST_P(BridgeLargeBody, GetsTheAnswerOfTheOneThreadChecks) {
  const std::string& body = GetParam().body;
  ASSERT_GE(body.size(), 1u << 20);
  std::string request = post(body);
  std::string expected = kOk;
  if (auto error = http::utf8_error(body, request.size() - body.size())) {
    expected = answer(http::kBadRequest, http::json_error_body("Invalid UTF-8: " + *error));
  } else if (auto error = json_syntax_error(body)) {
    expected = answer(http::kBadRequest, http::json_error_body("Invalid JSON: " + *error));
  }
  EXPECT_EQ(RawClient::exchange(BridgeServer::port, request), expected);
  EXPECT_EQ(take_all(), expected == kOk ? "[" + body + "]" : "[]");
}

INSTANTIATE_TEST_SUITE_P(
    Table, BridgeLargeBody,
    ::testing::Values(PiecesCase{"pages_of_frames", frames_of(3 << 20)},
                      PiecesCase{"invalid_byte_in_the_second_half", with_at(frames_of(3 << 20), 0.8, "\xFF")},
                      PiecesCase{"character_cut_at_the_middle", with_at(frames_of(3 << 20), 0.5, "\xF0\x9F")},
                      PiecesCase{"json_error_in_the_first_half_utf8_error_in_the_second",
                                 with_at(with_at(frames_of(3 << 20), 0.8, "\xC3\x28"), 0.2, "\x01")},
                      PiecesCase{"control_character_in_the_second_half", with_at(frames_of(3 << 20), 0.7, "\x01")},
                      PiecesCase{"missing_comma_in_the_second_half", with_at(frames_of(3 << 20), 0.9, "}{")},
                      PiecesCase{"too_deep_in_the_last_frame",
                                 frames_of(3 << 20, std::string(1030, '[') + std::string(1030, ']'))},
                      PiecesCase{"as_deep_as_allowed_in_the_last_frame",
                                 frames_of(3 << 20, std::string(1020, '[') + std::string(1020, ']'))},
                      PiecesCase{"unfinished", frames_of(3 << 20).substr(0, 2 << 20)}),
    [](const auto& info) { return std::string(info.param.name); });

// A large body's helper may have ended before its creator goes on; whatever the timing, the
// request's own thread keeps every CPU it had.
TEST(BridgeLargeBodyHelper, TheRequestThreadKeepsItsOwnCpus) {
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  if (CPU_COUNT(&before) < 2) GTEST_SKIP() << "one CPU only";
  // No object follows another, so the helper ends at once; the check fails at the first byte.
  std::string body = "x[";
  while (body.size() < (1u << 20)) body += "1,";
  body += "1]";
  const std::string expected =
      answer(http::kBadRequest, http::json_error_body("Invalid JSON: expected a value at line 1, column 1"));
  int requests = 0;
  bool changed = false;
  // Another thread keeping a CPU busy makes a helper that starts and ends before its creator
  // goes on far more likely.
  std::atomic<bool> done{false};
  std::thread busy([&] {
    while (!done.load(std::memory_order_relaxed)) {
    }
  });
  std::thread request_thread([&] {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (; requests < 3000 && !changed && std::chrono::steady_clock::now() < deadline; ++requests) {
      http::FramedRead request;
      request.head = import_head() + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
      request.body = std::string(http::kBodyRoom, ' ') + body;
      request.has_body = true;
      Imported imported;
      BridgeConfig config = BridgeServer::config;
      config.import = importer_of(imported);
      ASSERT_EQ(bridge_response(request, config), expected);
      cpu_set_t now;
      ASSERT_EQ(::sched_getaffinity(0, sizeof now, &now), 0);
      changed = !CPU_EQUAL(&now, &before);
    }
  });
  request_thread.join();
  done = true;
  busy.join();
  EXPECT_FALSE(changed) << "after " << requests << " requests";
}

TEST_F(BridgeTest, APayloadTheLibraryRefusesIsAnsweredWithItsReason) {
  EXPECT_EQ(RawClient::exchange(BridgeServer::port, post(R"({"refuse me":true})")),
            answer(http::kBadRequest, R"({"ok":false,"error":"Invalid payload: file must be an object"})"));
  EXPECT_EQ(take_all(), "[]");
}

TEST_F(BridgeTest, FiftyConcurrentPostsAreAllQueuedAndTakenOnce) {
  constexpr int kPosts = 50;
  std::atomic<int> accepted{0};
  std::vector<std::string> taken_batches;
  std::atomic<bool> posting{true};
  std::thread taker([&] {
    while (posting) {
      taken_batches.push_back(take_all());
      std::this_thread::sleep_for(2ms);
    }
  });
  std::vector<std::thread> posters;
  for (int i = 0; i < kPosts; ++i) {
    posters.emplace_back([&, i] {
      if (RawClient::exchange(BridgeServer::port, post(R"({"n":)" + std::to_string(i) + "}")) == kOk) ++accepted;
    });
  }
  for (auto& poster : posters) poster.join();
  posting = false;
  taker.join();
  taken_batches.push_back(take_all());
  EXPECT_EQ(accepted.load(), kPosts);
  std::multiset<int> seen;
  for (const auto& batch : taken_batches) {
    for (const auto& item : nlohmann::json::parse(batch)) seen.insert(item["n"].get<int>());
  }
  ASSERT_EQ(seen.size(), static_cast<size_t>(kPosts));
  for (int i = 0; i < kPosts; ++i) EXPECT_EQ(seen.count(i), 1u) << i;
}

// Two hundred 1 MiB imports at once: each is queued and saved once, none lost, however the
// connections wait for their turn.
TEST(BridgeCrowd, TwoHundredConcurrentMegabyteImportsAreAllSaved) {
  std::mutex mutex;
  std::multiset<int> saved;
  PayloadImporter count = [&](std::string buffer, size_t offset) -> std::optional<ImportRefusal> {
    auto n = nlohmann::json::parse(std::string_view(buffer).substr(offset))["n"].get<int>();
    std::lock_guard lock(mutex);
    saved.insert(n);
    return std::nullopt;
  };
  uint16_t port = start_bridge_server(config_of(count));
  ASSERT_NE(port, 0);
  constexpr int kPosts = 200;
  const std::string pad(1 << 20, 'x');
  std::atomic<int> accepted{0};
  std::vector<std::thread> posters;
  for (int i = 0; i < kPosts; ++i) {
    posters.emplace_back([&, i] {
      std::string body = R"({"n":)" + std::to_string(i) + R"(,"pad":")" + pad + "\"}";
      std::string request = "POST /api/bridge/import HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
                            bearer(kToken) + kJson + announcing(body.size()) + body;
      if (RawClient::exchange(port, request) == kOk) ++accepted;
    });
  }
  for (auto& poster : posters) poster.join();
  EXPECT_EQ(accepted.load(), kPosts);
  std::lock_guard lock(mutex);
  ASSERT_EQ(saved.size(), static_cast<size_t>(kPosts));
  for (int i = 0; i < kPosts; ++i) EXPECT_EQ(saved.count(i), 1u) << i;
}

}  // namespace
}  // namespace tessary
