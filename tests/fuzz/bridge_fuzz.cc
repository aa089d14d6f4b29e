// libFuzzer target over what the loopback services take from the outside world: framed
// request reading, the bridge's handling of a whole request, and query-string decoding.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "foundation/json_text.h"
#include "foundation/utf8.h"
#include "loopback/bridge/body_check.h"
#include "loopback/bridge/bridge_service.h"
#include "loopback/http/http.h"
#include "loopback/login/auth_service.h"

using namespace tessary;

// Every answer is HTTP, and every JSON body in it is valid JSON, whatever the request held.
static void check_answer(const std::string& response) {
  if (response.rfind("HTTP/1.1 ", 0) != 0) __builtin_trap();
  size_t blank = response.find("\r\n\r\n");
  if (blank == std::string::npos) __builtin_trap();
  if (std::string_view(response).substr(0, blank).find("application/json") == std::string_view::npos) return;
  if (nlohmann::json::parse(response.substr(blank + 4), nullptr, /*allow_exceptions=*/false).is_discarded())
    __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 3: {
      // Our validator and an independent parser agree on what is JSON (within the depth limit).
      auto answer = json_syntax_error(input);
      bool ours = !answer.has_value();
      // A helper checking stretches ahead, from anywhere, never changes the answer.
      JsonStretches stretches(input, input.size() * (data[0] / 4) / 64);
      stretches.check();
      if (json_syntax_error(input, &stretches) != answer) __builtin_trap();
      // The one-pass check of UTF-8 and JSON agrees with the two checks, with stretches or not.
      bool both = ours && !http::utf8_error(input).has_value();
      JsonStretches utf8_stretches(input, input.size() * (data[0] / 4) / 64, /*utf8=*/true);
      utf8_stretches.check();
      if (json_and_utf8_sound(input) != both || json_and_utf8_sound(input, &utf8_stretches) != both) __builtin_trap();
      size_t depth = 0, deepest = 0;
      for (char c : input) {
        if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
        if ((c == ']' || c == '}') && depth > 0) --depth;
      }
      // The bridge checks UTF-8 before JSON, so only valid text is compared. (The reference
      // parser also takes a NUL byte for the end of input; JSON does not.)
      bool comparable =
          deepest < kMaxJsonDepth && input.find('\0') == std::string_view::npos && !http::utf8_error(input).has_value();
      if (comparable) {
        // The reference parser stops at numbers beyond a double's range, which JSON's grammar
        // allows: such inputs are not compared.
        bool reference = true, decided = true;
        try {
          (void)nlohmann::json::parse(input);
        } catch (const nlohmann::json::parse_error&) {
          reference = false;
        } catch (const nlohmann::json::out_of_range&) {
          decided = false;
        }
        if (decided && ours != reference) __builtin_trap();
      }
      break;
    }
    case 0: {
      // Framed reading through a real socket pair, then the bridge's answer.
      int pair[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
      size_t written = 0;
      while (written < input.size()) {
        ssize_t n = ::write(pair[0], input.data() + written, input.size() - written);
        if (n <= 0) break;
        written += static_cast<size_t>(n);
      }
      ::shutdown(pair[0], SHUT_WR);
      static const BridgeConfig bridge = [] {
        BridgeConfig config;
        config.allowed_hosts = {"127.0.0.1:43117"};
        config.admits = [](std::string_view token) { return token == "fuzz"; };
        config.import = [](std::string, size_t) -> std::optional<ImportRefusal> { return std::nullopt; };
        config.pair = [](PairingRequest) { return PairingAnswer{}; };
        return config;
      }();
      std::optional<std::string> refusal;
      auto read = http::read_framed(pair[1], 64, /*limit=*/1 << 16, http::kHeadTime, http::kBodyTime,
                                    [&](std::string_view head) {
                                      refusal = bridge_head_refusal(head, bridge);
                                      return !refusal;
                                    });
      ::close(pair[0]);
      ::close(pair[1]);
      if (read.outcome == http::FramedRead::Outcome::kStoppedAtHead) check_answer(*refusal);
      if (read.outcome == http::FramedRead::Outcome::kComplete) check_answer(bridge_response(read, bridge));
      break;
    }
    case 1: {
      size_t split = input.find('\n');
      std::string_view target = input.substr(0, split);
      std::string_view key = split == std::string_view::npos ? "state" : input.substr(split + 1);
      (void)http::query_param(target, key);
      break;
    }
    default: {
      static const AuthServiceConfig config = [] {
        AuthServiceConfig c;
        c.sessions = std::make_shared<SessionStore>("/tmp/tessary-fuzz-sessions.json", nullptr);
        c.allowed_origins = {"tessary://app"};
        c.allowed_hosts = {"127.0.0.1:8787", "localhost:8787"};
        c.secret = "fuzz";
        c.exchange_code = [](const std::string&) -> Result<std::string> { return fail("no exchange while fuzzing"); };
        c.figma_get = [](const figma::FigmaToken&, const std::string& path) -> Result<std::string> {
          return "{\"path\":" + json_string(path) + "}";
        };
        return c;
      }();
      check_answer(auth_response(utf8_lossy(input), config));
      break;
    }
  }
  return 0;
}
