#include "loopback/bridge/bridge_service.h"

#include <simdjson.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "foundation/json_text.h"
#include "loopback/bridge/body_check.h"
#include "loopback/http/http.h"
#include "loopback/http/listener.h"
#include "platform/desktop/helper_thread.h"

namespace tessary {
namespace {
using namespace std::string_view_literals;

constexpr std::string_view kHealthBody = R"({"ok":true,"service":"tessary-desktop-bridge"})";

constexpr std::string_view kImportLine = "POST /api/bridge/import "sv;
constexpr std::string_view kPairLine = "POST /api/bridge/pair "sv;
// A pairing names its plugin in a few bytes.
constexpr uint64_t kMostPairingBytes = 4096;
constexpr size_t kMostNameCharacters = 80;
constexpr char kHeadTooSlow[] = "The request's headers took too long to arrive";
constexpr char kBodyTooSlow[] = "The request's body took too long to arrive";

// Bodies from this size on are checked on two threads.
constexpr size_t kSplitCheckFrom = 1 << 20;

struct BodyFindings {
  std::optional<std::string> utf8_error;
  std::optional<std::string> json_error;  // looked for only when asked
};

bool utf8_valid(std::string_view bytes) { return simdjson::validate_utf8(bytes.data(), bytes.size()); }

// The UTF-8 check of a body and, when `with_json`, its JSON check, both in one pass when the
// body is sound: the messages are worked out only for a body that is not. A large body is
// shared with a helper thread, which checks stretches of its second half (see JsonStretches),
// or the UTF-8 of that half when only UTF-8 is asked for, while this thread does the rest. The
// findings are those of the one-thread checks.
BodyFindings check_body(std::string_view body, size_t index_base, bool with_json) {
  bool sound = false;
  bool split = body.size() >= kSplitCheckFrom;
  if (split) {
    // The halves meet where a character starts.
    size_t middle = body.size() / 2;
    for (int back = 0; back < 3 && (static_cast<unsigned char>(body[middle]) & 0xC0) == 0x80; ++back) --middle;
    std::optional<JsonStretches> stretches;
    if (with_json) stretches.emplace(body, middle, /*utf8=*/true);
    bool second_half_sound = false;
    std::optional<HelperThread> helper;
    try {
      helper.emplace([&] {
        if (stretches) {
          stretches->check();
        } else {
          second_half_sound = utf8_valid(body.substr(middle));
        }
      });
    } catch (const std::exception&) {
      split = false;  // no thread to be had: the checks below run alone
    }
    // The helper reads the body: it is let go, and waited for, however this scope is left.
    struct Abandoned {
      std::optional<JsonStretches>& stretches;
      ~Abandoned() {
        if (stretches) stretches->abandon();
      }
    } abandoned{stretches};
    if (split) {
      sound = stretches ? json_and_utf8_sound(body, &*stretches) : utf8_valid(body.substr(0, middle));
      if (stretches) stretches->abandon();
      helper->join();
      if (!stretches) sound = sound && second_half_sound;
    }
  }
  if (!split) sound = with_json ? json_and_utf8_sound(body) : utf8_valid(body);
  BodyFindings found;
  if (!sound) {
    found.utf8_error = http::utf8_error(body, index_base);
    if (!found.utf8_error && with_json) found.json_error = json_syntax_error(body);
  }
  return found;
}

// Answers from the bridge may be read by the plugin's frame, whose origin is opaque ("null"),
// and by nothing else that has an origin.
http::Cors cors_of(std::string_view head) {
  auto origin = http::header_value(head, "origin");
  return origin && *origin == "null" ? http::Cors{"null"} : http::Cors{};
}

std::string import_body(http::FramedRead& request, const BridgeConfig& config, const BodyFindings& found,
                        const http::Cors& cors) {
  if (!request.has_body) {
    return http::json_response(http::kBadRequest, R"({"ok":false,"error":"Missing body"})", cors);
  }
  if (const auto& error = found.json_error) {
    return http::json_response(http::kBadRequest, http::json_error_body("Invalid JSON: " + *error), cors);
  }
  // The validated text is saved from the buffer it arrived in.
  if (auto refused = config.import(std::move(request.body), http::kBodyRoom)) {
    return http::json_response(refused->status, http::json_error_body(refused->message), cors);
  }
  return http::json_response(http::kOk, http::kOkBody, cors);
}

// A plugin's name as the app shows it: without control characters, trimmed, not too long.
std::optional<std::string> plugin_name(const nlohmann::json& body) {
  if (!body.is_object() || !body.contains("name") || !body["name"].is_string()) return std::nullopt;
  std::string name;
  for (unsigned char c : body["name"].get<std::string>()) {
    if (c >= 0x20 && c != 0x7f) name.push_back(static_cast<char>(c));
  }
  size_t start = name.find_first_not_of(' ');
  if (start == std::string::npos) return std::nullopt;
  name = name.substr(start, name.find_last_not_of(' ') - start + 1);
  size_t characters = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80 && ++characters > kMostNameCharacters) {
      name.resize(i);
      break;
    }
  }
  return name;
}

std::string pair_body(const http::FramedRead& request, const BridgeConfig& config, const http::Cors& cors) {
  nlohmann::json body = nlohmann::json::parse(request.body_text(), nullptr, /*allow_exceptions=*/false);
  auto name = plugin_name(body);
  if (!name) {
    return http::json_response(http::kBadRequest,
                               R"({"ok":false,"error":"A pairing names its plugin: {\"name\": \"…\"}"})", cors);
  }
  PairingRequest asked{*name, body.contains("code") && body["code"].is_string() ? body["code"].get<std::string>() : ""};
  PairingAnswer answer = config.pair(std::move(asked));
  switch (answer.kind) {
    case PairingAnswer::Kind::kAllowed:
      return http::json_response(http::kOk, R"({"ok":true,"token":)" + json_string(answer.token) + "}", cors);
    case PairingAnswer::Kind::kRefused:
      return http::json_response(http::kForbidden, kNotAllowedBody, cors);
    case PairingAnswer::Kind::kBusy:
      return http::json_response(
          http::kTooManyRequests,
          http::json_error_body("Another plugin is asking Tessary to pair. Try again in a moment."), cors);
    case PairingAnswer::Kind::kResting:
      return http::json_response(
          http::kTooManyRequests,
          http::json_error_body("Tessary turned down several pairings just now. Try again in ten minutes."), cors);
    case PairingAnswer::Kind::kFailed:
      break;
  }
  return http::json_response(http::kInternalError, http::json_error_body(answer.message), cors);
}
}  // namespace

std::optional<std::string> bridge_head_refusal(std::string_view head, const BridgeConfig& config) {
  http::Cors cors = cors_of(head);
  // Only requests addressed to the bridge by name (no DNS rebinding), and from no page but the
  // plugin's frame, whose origin is opaque. Pages with an opaque origin of their own (files,
  // sandboxed frames) get no further without a paired token.
  if (!http::host_is_one_of(head, config.allowed_hosts)) {
    return http::json_response(http::kForbidden, http::kForbiddenBody, cors);
  }
  if (auto origin = http::header_value(head, "origin"); origin && *origin != "null") {
    return http::json_response(http::kForbidden, http::kForbiddenBody, cors);
  }
  std::string_view line = http::first_line(head);
  if (line.starts_with(kImportLine)) {
    auto token = http::bearer_token(head);
    if (!token || !config.admits || !config.admits(*token)) {
      return http::json_response(http::kUnauthorized, kPairFirstBody, cors);
    }
    if (!http::declares_json(head)) {
      return http::json_response(http::kUnsupportedMediaType,
                                 http::json_error_body("Send the payload as application/json."), cors);
    }
  } else if (line.starts_with(kPairLine) && config.pair) {
    if (!http::declares_json(head)) {
      return http::json_response(http::kUnsupportedMediaType,
                                 http::json_error_body("Send the pairing as application/json."), cors);
    }
    if (http::content_length(head) > kMostPairingBytes) {
      return http::json_response(http::kPayloadTooLarge, R"({"ok":false,"error":"Payload too large"})", cors);
    }
  }
  return std::nullopt;
}

std::string bridge_response(http::FramedRead& request, const BridgeConfig& config) {
  if (auto refused = bridge_head_refusal(request.head, config)) return std::move(*refused);
  const http::Cors cors = cors_of(request.head);
  // The head ends with a blank line, so no character straddles the head and the body.
  if (auto error = http::utf8_error(request.head)) {
    return http::json_response(http::kBadRequest, http::json_error_body("Invalid UTF-8: " + *error), cors);
  }
  std::string_view line = http::first_line(request.head);
  // An import's body is checked as JSON along with its UTF-8, so the two checks can share out
  // a large body between two threads.
  bool importing = request.has_body && line.starts_with(kImportLine);
  BodyFindings found = check_body(request.body_text(), request.head.size(), importing);
  if (const auto& error = found.utf8_error) {
    return http::json_response(http::kBadRequest, http::json_error_body("Invalid UTF-8: " + *error), cors);
  }
  // Lengths count characters; the request is valid UTF-8 here.
  size_t characters = 0;
  for (unsigned char c : line) characters += (c & 0xC0) != 0x80;
  if (characters < 8) return http::json_response(http::kNotFound, http::kNotFoundBody, cors);
  if (line.starts_with("OPTIONS "sv)) return http::preflight_response(cors);
  if (characters < 12) return http::json_response(http::kNotFound, http::kNotFoundBody, cors);
  if (line.starts_with("GET /health "sv)) return http::json_response(http::kOk, kHealthBody, cors);
  if (line.starts_with(kImportLine)) return import_body(request, config, found, cors);
  if (line.starts_with(kPairLine) && config.pair && request.has_body) return pair_body(request, config, cors);
  return http::json_response(http::kNotFound, http::kNotFoundBody, cors);
}

void handle_bridge_connection(int fd, const BridgeConfig& config) {
  std::optional<std::string> refusal;
  auto read = http::read_framed(fd, kImportPadding, http::kFramedLimit, http::kHeadTime, http::kBodyTime,
                                [&](std::string_view head) {
                                  refusal = bridge_head_refusal(head, config);
                                  return !refusal;
                                });
  switch (read.outcome) {
    case http::FramedRead::Outcome::kStoppedAtHead:
      http::write_all(fd, *refusal);
      return;
    case http::FramedRead::Outcome::kTooLarge:
      http::write_http_response(fd, http::kPayloadTooLarge, R"({"ok":false,"error":"Payload too large"})");
      return;
    case http::FramedRead::Outcome::kReadFailed:
      http::write_http_response(fd, http::kInternalError, http::json_error_body(read.error));
      return;
    case http::FramedRead::Outcome::kHeadTooSlow:
      http::write_http_response(fd, http::kRequestTimeout, http::json_error_body(kHeadTooSlow));
      return;
    case http::FramedRead::Outcome::kBodyTooSlow:
      http::write_http_response(fd, http::kRequestTimeout, http::json_error_body(kBodyTooSlow));
      return;
    case http::FramedRead::Outcome::kComplete:
      http::write_all(fd, bridge_response(read, config));
      return;
  }
}

uint16_t start_bridge_server(BridgeConfig config) {
  auto shared = std::make_shared<BridgeConfig>(std::move(config));
  ListenerConfig listener;
  listener.port = shared->port;
  listener.bind_failure_line = "Tessary bridge server could not bind to 127.0.0.1:43117";
  listener.on_port = [shared](uint16_t port) {
    if (shared->allowed_hosts.empty()) {
      shared->allowed_hosts = {"127.0.0.1:" + std::to_string(port), "localhost:" + std::to_string(port)};
    }
  };
  return start_listener(std::move(listener), [shared](int fd) { handle_bridge_connection(fd, *shared); });
}

}  // namespace tessary
