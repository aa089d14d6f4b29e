/*
 * Answers the plugin's HTTP requests and passes imported payloads to a BridgeQueue. The listener
 * hands each connection to handle_bridge_connection, which reads one framed request and writes one
 * answer. bridge_response checks the request as UTF-8 before routing on its first line, and an
 * import is checked as JSON before it is queued, so what reaches the queue has passed both checks.
 */
#include "loopback/bridge_service.h"

#include <string_view>

#include "loopback/http.h"
#include "loopback/json_check.h"
#include "loopback/listener.h"

namespace tessary {
namespace {
using namespace std::string_view_literals;

constexpr std::string_view kHealthBody = R"({"ok":true,"service":"tessary-desktop-bridge"})";

// substr stops at the end of the text, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string queue_body(http::FramedRead& request, BridgeQueue& queue) {
  if (!request.has_body) {
    return http::json_response(http::kBadRequest, R"({"ok":false,"error":"Missing body"})");
  }
  // This has to come before the push, which moves the body out of the request; the queue expects
  // text already validated.
  if (auto error = json_syntax_error(request.body_text())) {
    return http::json_response(http::kBadRequest, http::json_error_body("Invalid JSON: " + *error));
  }
  // The validated text stays in the buffer it arrived in.
  if (auto pushed = queue.push(std::move(request.body), http::kBodyRoom); !pushed) {
    return http::json_response(http::kInternalError, R"({"ok":false,"error":"Bridge queue locked"})");
  }
  return http::json_response(http::kOk, http::kOkBody);
}
}  // namespace

std::string bridge_response(http::FramedRead& request, BridgeQueue& queue) {
  // The head ends with a blank line, so no character straddles the head and the body.
  auto error = http::utf8_error(request.head);
  // The body is checked only when the head is sound, and the head's size is passed along as the
  // offset at which the body starts.
  if (!error) error = http::utf8_error(request.body_text(), request.head.size());
  if (error) return http::json_response(http::kBadRequest, http::json_error_body("Invalid UTF-8: " + *error));
  std::string_view line = http::first_line(request.head);
  // Lengths count characters; the request is valid UTF-8 here.
  size_t characters = 0;
  // Continuation bytes have the form 10xxxxxx and are skipped, so a two-byte "é" counts once.
  for (unsigned char c : line) characters += (c & 0xC0) != 0x80;
  // Eight is the length of "OPTIONS " and twelve that of "GET /health ", so a shorter line is
  // answered as not found before each comparison.
  if (characters < 8) return http::json_response(http::kNotFound, http::kNotFoundBody);
  if (starts_with(line, "OPTIONS "sv)) return http::preflight_response();
  if (characters < 12) return http::json_response(http::kNotFound, http::kNotFoundBody);
  if (starts_with(line, "GET /health "sv)) return http::json_response(http::kOk, kHealthBody);
  if (starts_with(line, "POST /api/bridge/import "sv)) return queue_body(request, queue);
  return http::json_response(http::kNotFound, http::kNotFoundBody);
}

void handle_bridge_connection(int fd, BridgeQueue& queue) {
  auto read = http::read_framed(fd, /*tail_padding=*/1);
  switch (read.outcome) {
    case http::FramedRead::Outcome::kTooLarge:
      http::write_http_response(fd, http::kPayloadTooLarge, R"({"ok":false,"error":"Payload too large"})");
      return;
    case http::FramedRead::Outcome::kReadFailed:
      http::write_http_response(fd, http::kInternalError, http::json_error_body(read.error));
      return;
    case http::FramedRead::Outcome::kComplete:
      // The request is passed as a mutable reference because an import gives its buffer away; the
      // body is not to be used afterwards.
      http::write_all(fd, bridge_response(read, queue));
      return;
  }
}

uint16_t start_bridge_server(SharedBridgeQueue queue, uint16_t port) {
  ListenerConfig config;
  config.port = port;
  config.bind_failure_line = "Tessary bridge server could not bind to 127.0.0.1:43117";
  // The handler holds its own shared pointer, which keeps the queue alive for as long as the
  // handler exists.
  return start_listener(std::move(config), [queue](int fd) { handle_bridge_connection(fd, *queue); });
}

}  // namespace tessary
