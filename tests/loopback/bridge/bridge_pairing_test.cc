// Pairing a plugin with the bridge: the request the designer answers in the app, the token it
// gets, the refusals that make pairing rest, and the paired plugins kept on disk.
#include "loopback/bridge/bridge_pairing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "foundation/private_files.h"
#include "loopback/bridge/bridge_service.h"
#include "loopback/bridge/bridge_tokens.h"
#include "loopback/http/http.h"
#include "tests/support/raw_client.h"
#include "tests/support/temp_dir.h"

namespace tessary {
namespace {
using namespace std::chrono_literals;
using nlohmann::json;
using testing::RawClient;

// Tests pairing first on the token store and the pairing object directly, then on the same objects
// behind a bridge server reached over a socket. An ask() blocks its caller until it is answered or
// its time runs out, so a test that answers runs it on a second thread, while its own thread polls
// pending() and replies by id. An allowed request yields a token that the store admits until its
// plugin is forgotten. The calendar time is a fixed text and the steady clock is moved by hand, so
// saved times and rest periods come out exact.
std::string now_text() { return "2027-01-04T10:00:00.000Z"; }

// Waits until the pairing shows a request to the page, then gives the designer's answer.
std::optional<PendingPairing> answer_when_asked(BridgePairing& pairing, bool allow) {
  // The request is made on another thread and may not be there yet. After 2000 sleeps of 1 ms the
  // poll gives up instead of hanging the test.
  for (int i = 0; i < 2000; ++i) {
    if (auto pending = pairing.pending()) {
      EXPECT_TRUE(pairing.answer(pending->id, allow));
      return pending;
    }
    std::this_thread::sleep_for(1ms);
  }
  // ADD_FAILURE records the failure without leaving the function, so an empty result still has to
  // be returned.
  ADD_FAILURE() << "no pairing was asked for";
  return std::nullopt;
}

TEST(BridgeTokens, KeepsOnlyADigestOfEachTokenInAFileOfTheOwnersOnly) {
  keep_new_files_private();
  testing::TempDir dir;
  auto file = dir.path() / "support" / "bridge-tokens.json";
  BridgeTokens tokens(file, now_text);
  auto token = tokens.pair("Tessary for Figma");
  ASSERT_TRUE(token) << token.error();
  EXPECT_EQ(token.value().size(), 64u);
  EXPECT_EQ(token.value().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(tokens.admits(token.value()));
  // The last 63 of the 64 characters are not enough: a token has to match whole.
  EXPECT_FALSE(tokens.admits(token.value().substr(1)));
  EXPECT_FALSE(tokens.admits(""));

  std::ifstream in(file);
  // The empty braces are the end-of-stream iterator, so the whole file is read, and the search
  // below covers every byte of it.
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text.find(token.value()), std::string::npos) << "the token itself is never written";
  json saved = json::parse(text);
  ASSERT_EQ(saved["plugins"].size(), 1u);
  EXPECT_EQ(saved["plugins"][0]["name"], "Tessary for Figma");
  EXPECT_EQ(saved["plugins"][0]["pairedAt"], now_text());
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask drops the file type bits of st_mode; 0600 is read and write for the owner and nothing
  // for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Another start reads the same plugins; forgetting one takes its token's power away.
  BridgeTokens reloaded(file, now_text);
  reloaded.load();
  EXPECT_TRUE(reloaded.admits(token.value()));
  json listed = json::parse(reloaded.list_json());
  ASSERT_EQ(listed.size(), 1u);
  // The listing leaves the digest out, though the file keeps one for each plugin.
  EXPECT_FALSE(listed[0].contains("tokenSha256"));
  EXPECT_EQ(reloaded.forget(listed[0]["id"].get<std::string>()).value(), true);
  EXPECT_FALSE(reloaded.admits(token.value()));
  // An unknown id is not an error: the call succeeds and its value says that nothing was removed.
  EXPECT_EQ(reloaded.forget("no such plugin").value(), false);
  // A third store over the same file shows that forgetting was written to disk, not just dropped
  // from the memory of the second.
  BridgeTokens after(file, now_text);
  after.load();
  EXPECT_EQ(after.list_json(), "[]");
}

TEST(BridgeTokens, AnUnreadableFileAdmitsNobody) {
  testing::TempDir dir;
  auto file = dir.path() / "bridge-tokens.json";
  // In turn: text that is no JSON, JSON whose top level is a list, an entry whose digest has the
  // wrong length, and an entry without an id. Each must load as an empty store rather than fail.
  for (
      const char* text :
      {"not json", "[]", R"({"plugins":[{"id":"a","name":"x","tokenSha256":"short"}]})",
       R"({"plugins":[{"name":"no id","tokenSha256":"0000000000000000000000000000000000000000000000000000000000000000"}]})"}) {
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // load() reads it.
    std::ofstream(file, std::ios::trunc) << text;
    BridgeTokens tokens(file, now_text);
    tokens.load();
    EXPECT_EQ(tokens.list_json(), "[]") << text;
    // This is the very text the third case stores as its digest; presenting a stored value must
    // not count as holding the token.
    EXPECT_FALSE(tokens.admits("short")) << text;
  }
}

// Member order matters: the store needs the directory, and the pairing needs the store. The
// callbacks capture this, so a rig has to stay where it was built.
struct PairingRig {
  testing::TempDir dir;
  BridgeTokens tokens{dir.path() / "bridge-tokens.json", now_text};
  // Moved by the tests only while no ask() is running, because the pairing reads it without a
  // lock.
  std::chrono::steady_clock::time_point now{};
  int asked = 0;
  // A request waits 200 ms of real time, since it runs out even while the rig's clock stands
  // still. Three refusals within 600 s bring a rest of 600 s, both measured on the rig's clock.
  BridgePairing pairing{tokens, [this] { ++asked; }, PairingTimes{200ms, 3, 600s, 600s}, [this] { return now; }};
};

TEST(BridgePairing, AnAllowedPluginGetsATokenThatAdmitsItAndTheCodeItSent) {
  PairingRig rig;
  // The async policy is needed: a deferred call would not start before get(), and the poll would
  // never see a request.
  auto asking = std::async(std::launch::async, [&] { return rig.pairing.ask({"Tessary", "482913"}); });
  auto shown = answer_when_asked(rig.pairing, true);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->name, "Tessary");
  EXPECT_EQ(shown->code, "482913");
  auto answer = asking.get();
  EXPECT_EQ(answer.kind, PairingAnswer::Kind::kAllowed);
  EXPECT_TRUE(rig.tokens.admits(answer.token));
  // Read after asking.get(), when the asking thread has finished with the counter.
  EXPECT_EQ(rig.asked, 1);
  EXPECT_FALSE(rig.pairing.pending()) << "the dialog goes once answered";
  EXPECT_FALSE(rig.pairing.answer(shown->id, true)) << "an answer counts once";
}

TEST(BridgePairing, APluginWithoutACodeIsGivenOne) {
  PairingRig rig;
  // Six characters, but the dash keeps it from being a code, so the designer is shown a generated
  // one instead.
  auto asking = std::async(std::launch::async, [&] { return rig.pairing.ask({"Tessary", "12-456"}); });
  auto shown = answer_when_asked(rig.pairing, false);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(is_pairing_code(shown->code)) << shown->code;
  EXPECT_EQ(asking.get().kind, PairingAnswer::Kind::kRefused);
}

TEST(BridgePairing, DeniedOrUnansweredIsRefusedAndStoresNothing) {
  PairingRig rig;
  // This refusal and the next make two, one short of the limit, so the second request is still
  // shown and runs out by itself.
  auto denied = std::async(std::launch::async, [&] { return rig.pairing.ask({"A", "111111"}); });
  answer_when_asked(rig.pairing, false);
  EXPECT_EQ(denied.get().kind, PairingAnswer::Kind::kRefused);
  // Nobody answers within the time the request waits.
  EXPECT_EQ(rig.pairing.ask({"B", "222222"}).kind, PairingAnswer::Kind::kRefused);
  EXPECT_FALSE(rig.pairing.pending());
  EXPECT_EQ(rig.tokens.list_json(), "[]");
}

TEST(BridgePairing, OnePairingAtATime) {
  PairingRig rig;
  auto first = std::async(std::launch::async, [&] { return rig.pairing.ask({"A", "111111"}); });
  while (!rig.pairing.pending()) std::this_thread::sleep_for(1ms);
  // Returns at once instead of queueing behind A, and leaves A's request in place. It has to come
  // within the 200 ms that A waits.
  EXPECT_EQ(rig.pairing.ask({"B", "222222"}).kind, PairingAnswer::Kind::kBusy);
  EXPECT_EQ(rig.pairing.pending()->name, "A");
  answer_when_asked(rig.pairing, true);
  EXPECT_EQ(first.get().kind, PairingAnswer::Kind::kAllowed);
}

TEST(BridgePairing, ThreeRefusalsInTenMinutesMakePairingRestForTen) {
  PairingRig rig;
  // Nobody answers, so each request runs out: the refusals fall at minutes 1, 2 and 3.
  for (int i = 0; i < 3; ++i) {
    rig.now += 1min;
    EXPECT_EQ(rig.pairing.ask({"nagging page", "111111"}).kind, PairingAnswer::Kind::kRefused) << i;
  }
  // Minute 12. The first refusal is already 11 minutes old, but the rest counts from the third, at
  // minute 3, and lasts until minute 13.
  rig.now += 9min;
  EXPECT_EQ(rig.pairing.ask({"nagging page", "111111"}).kind, PairingAnswer::Kind::kResting);
  EXPECT_FALSE(rig.pairing.pending()) << "a resting bridge shows the designer nothing";
  // Minute 13, exactly ten after the third refusal: the rest is over at its boundary, not a moment
  // past it.
  rig.now += 1min;
  auto later = std::async(std::launch::async, [&] { return rig.pairing.ask({"Tessary", "333333"}); });
  answer_when_asked(rig.pairing, true);
  EXPECT_EQ(later.get().kind, PairingAnswer::Kind::kAllowed);
}

TEST(BridgePairing, RefusalsFurtherApartThanTheWindowNeverRest) {
  PairingRig rig;
  // Refusals fall at minutes 6, 12, 18 and so on. At 18 the one from 6 is 12 minutes old and no
  // longer counts, so at most two are ever in the window.
  for (int i = 0; i < 6; ++i) {
    rig.now += 6min;
    EXPECT_EQ(rig.pairing.ask({"page", "111111"}).kind, PairingAnswer::Kind::kRefused) << i;
  }
}

// The whole exchange over the bridge's socket, as the plugin's frame makes it.
class PairingOverTheBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    // Writing to a connection the peer has closed would otherwise end the whole test process;
    // ignored, the write just fails.
    std::signal(SIGPIPE, SIG_IGN);
    BridgeConfig config;
    // Port 0 lets the system pick a free one; the server returns the port it got, or 0 if it could
    // not start.
    config.port = 0;
    // The payload starts at offset within the buffer, and an empty result means it was accepted.
    config.import = [this](std::string buffer, size_t offset) -> std::optional<ImportRefusal> {
      saved.push_back(buffer.substr(offset));
      return std::nullopt;
    };
    config.admits = [this](std::string_view token) { return rig.tokens.admits(token); };
    // Blocks until the designer answers, so the HTTP response to a pairing is held back just as
    // long.
    config.pair = [this](PairingRequest request) { return rig.pairing.ask(std::move(request)); };
    port = start_bridge_server(std::move(config));
    ASSERT_NE(port, 0);
  }

  // Extra headers go in as they are, so each must bring its own line end. Origin null is what the
  // plugin's frame sends.
  std::string request(std::string_view line, std::string_view headers, std::string_view body) {
    return std::string(line) + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\nOrigin: null\r\n" +
           std::string(headers) + "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + std::string(body);
  }
  std::string pair(std::string_view body) {
    return RawClient::exchange(port, request("POST /api/bridge/pair", "", body));
  }
  std::string import(std::string_view token, std::string_view body) {
    return RawClient::exchange(
        port, request("POST /api/bridge/import", "Authorization: Bearer " + std::string(token) + "\r\n", body));
  }

  PairingRig rig;
  std::vector<std::string> saved;
  uint16_t port = 0;
};

json body_json(const std::string& response) { return json::parse(std::string(http::body_of(response))); }

TEST_F(PairingOverTheBridge, PairSendForgetAndPairAgain) {
  EXPECT_TRUE(import("made-up", "{}").starts_with("HTTP/1.1 401 Unauthorized\r\n"));

  auto asking = std::async(std::launch::async, [&] { return pair(R"({"name":"Tessary","code":"604213"})"); });
  auto shown = answer_when_asked(rig.pairing, true);
  std::string paired = asking.get();
  ASSERT_TRUE(paired.starts_with("HTTP/1.1 200 OK\r\n")) << paired;
  // Without this header the browser would not let the plugin's frame read the response that
  // carries its token.
  EXPECT_NE(paired.find("Access-Control-Allow-Origin: null\r\n"), std::string::npos);
  std::string token = body_json(paired)["token"];
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(shown->code, "604213");

  EXPECT_EQ(import(token, R"({"page":1})"), http::json_response(http::kOk, http::kOkBody, http::Cors{"null"}));
  // Only the admitted import is here; the one with the made-up token left nothing.
  EXPECT_EQ(saved, std::vector<std::string>{R"({"page":1})"});

  // Forgotten in the profile view: the token no longer sends.
  std::string id = json::parse(rig.tokens.list_json())[0]["id"];
  // The server asks the store on each import, so forgetting takes effect while it runs.
  ASSERT_TRUE(rig.tokens.forget(id).value());
  auto refused = import(token, R"({"page":2})");
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 401 Unauthorized\r\n"));
  EXPECT_EQ(std::string(http::body_of(refused)), kPairFirstBody);

  // The plugin pairs again and sends with its new token.
  auto again = std::async(std::launch::async, [&] { return pair(R"({"name":"Tessary","code":"700001"})"); });
  answer_when_asked(rig.pairing, true);
  std::string renewed = body_json(again.get())["token"];
  EXPECT_NE(renewed, token);
  EXPECT_TRUE(import(renewed, R"({"page":2})").starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(saved.size(), 2u);
}

TEST_F(PairingOverTheBridge, RefusalsAreAnsweredInThePluginsWords) {
  auto denied = std::async(std::launch::async, [&] { return pair(R"({"name":"Tessary"})"); });
  answer_when_asked(rig.pairing, false);
  EXPECT_EQ(denied.get(), http::json_response(http::kForbidden, kNotAllowedBody, http::Cors{"null"}));

  struct Case {
    const char* body;
    const char* status;
  };
  // These bodies are refused before any request reaches the designer, so pair() returns at once
  // and needs no second thread.
  for (const Case& c : {Case{R"({"name":""})", "400 Bad Request"}, Case{R"({"name":"   "})", "400 Bad Request"},
                        Case{R"({"code":"123456"})", "400 Bad Request"}, Case{"not json", "400 Bad Request"},
                        Case{R"({"name":42})", "400 Bad Request"}}) {
    EXPECT_TRUE(pair(c.body).starts_with(std::string("HTTP/1.1 ") + c.status)) << c.body;
  }
  EXPECT_FALSE(rig.pairing.pending());

  auto first = std::async(std::launch::async, [&] { return pair(R"({"name":"A"})"); });
  while (!rig.pairing.pending()) std::this_thread::sleep_for(1ms);
  auto second = pair(R"({"name":"B"})");
  EXPECT_TRUE(second.starts_with("HTTP/1.1 429 Too Many Requests\r\n")) << second;
  answer_when_asked(rig.pairing, false);
  // Waits until the first pairing is completely over, so that the next one is not turned away as
  // busy.
  first.get();

  // A name is shown as plain text of a sensible length, whatever was sent.
  auto odd = std::async(std::launch::async,
                        [&] { return pair(R"({"name":" Tess\u0000ary\n)" + std::string(200, 'x') + R"("})"); });
  // The third refusal in this test, with the clock standing still: any pairing asked for after it
  // would meet the rest.
  auto shown = answer_when_asked(rig.pairing, false);
  odd.get();
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->name.starts_with("Tessary")) << shown->name;
  // "Tessary" and 200 letters make at least 207 characters, so a size of 80 shows the cut.
  EXPECT_EQ(shown->name.size(), 80u);
}

TEST_F(PairingOverTheBridge, APairingTooLargeToBeOneIsRefusedFromItsHead) {
  RawClient client(port);
  // Announces a million bytes and sends none, so an answer can only come from the head.
  client.send("POST /api/bridge/pair HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
              "\r\nContent-Type: application/json\r\nContent-Length: 1000000\r\n\r\n");
  EXPECT_TRUE(client.read_all().starts_with("HTTP/1.1 413 Payload Too Large\r\n"));
  EXPECT_FALSE(rig.pairing.pending());
}

}  // namespace
}  // namespace tessary
