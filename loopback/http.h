#pragma once

#include <cstddef>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The hand-written HTTP/1.1 handling that both loopback services share: reading one request,
// writing one response, and the small text helpers around them.
namespace tessary::http {

inline constexpr size_t kSingleReadLimit = 32'768;
inline constexpr size_t kFramedChunk = 65'536;
inline constexpr size_t kFramedLimit = 100'663'296;  // 96 MiB, tested while bytes are awaited

inline constexpr std::string_view kOk = "200 OK";
inline constexpr std::string_view kNoContent = "204 No Content";
inline constexpr std::string_view kBadRequest = "400 Bad Request";
inline constexpr std::string_view kUnauthorized = "401 Unauthorized";
inline constexpr std::string_view kForbidden = "403 Forbidden";
inline constexpr std::string_view kNotFound = "404 Not Found";
inline constexpr std::string_view kPayloadTooLarge = "413 Payload Too Large";
inline constexpr std::string_view kRequestTimeout = "408 Request Timeout";
inline constexpr std::string_view kInternalError = "500 Internal Server Error";
inline constexpr std::string_view kBadGateway = "502 Bad Gateway";
inline constexpr std::string_view kServiceUnavailable = "503 Service Unavailable";

inline constexpr std::string_view kNotFoundBody = R"({"ok":false,"error":"Not found"})";
inline constexpr std::string_view kOkBody = R"({"ok":true})";

// The header block's CORS line: "*" for the bridge, the caller's allowed origin (or none) for
// the login service.
struct Cors {
  std::optional<std::string> allow_origin = std::string("*");
};

// Status line, JSON header block and body, as one buffer.
std::string json_response(std::string_view status, std::string_view body, const Cors& cors = {});
std::string html_response(std::string_view status, std::string_view body, const Cors& cors = {});
std::string preflight_response(const Cors& cors = {});

// {"ok":false,"error":"<escaped message>"}
std::string json_error_body(std::string_view message);

// Writes the whole buffer; a peer that has gone away is ignored (no SIGPIPE).
void write_all(int fd, std::string_view bytes);
void write_http_response(int fd, std::string_view status, std::string_view body, const Cors& cors = {});
void write_html_response(int fd, std::string_view status, std::string_view body, const Cors& cors = {});

std::string html_escape(std::string_view text);
std::optional<std::string> query_param(std::string_view target, std::string_view key);

// Describes the first invalid UTF-8 sequence ("invalid utf-8 sequence of 1 bytes from index 4",
// "incomplete utf-8 byte sequence from index 7"), or nothing when the bytes are valid. Indexes
// count from `index_base`, for bytes that continue a longer text.
std::optional<std::string> utf8_error(std::string_view bytes, size_t index_base = 0);

// The first line: up to the first LF, without a CR just before it.
std::string_view first_line(std::string_view text);

// Splits on runs of Unicode white space.
std::vector<std::string> split_tokens(std::string_view line);

// The body length announced by the header text (0 when none).
uint64_t content_length(std::string_view header_text);

struct SingleRead {
  std::string text;            // lossy UTF-8
  std::optional<std::string> error;  // the system's error text when the read failed
};
SingleRead read_single(int fd);
// Reads on until a request read in a single read holds the whole body its Content-Length
// names, when that is at most `limit` bytes; stops at the connection's time-out or close.
void complete_body(int fd, std::string& text, size_t limit);
// The body of a request's text: what follows the blank line, or nothing.
std::string_view body_of(std::string_view text);

// Spare bytes in front of a framed body: room for one byte of a wrapper (the bridge's "[")
// without moving the body.
inline constexpr size_t kBodyRoom = 1;

struct FramedRead {
  // The request line and headers through the blank line; when the blank line never came,
  // every byte that arrived.
  std::string head;
  // Everything after the blank line, behind kBodyRoom spare bytes. Empty until the blank line.
  std::string body;
  bool has_body = false;  // the blank line arrived
  enum class Outcome { kComplete, kTooLarge, kReadFailed, kHeadTooSlow } outcome = Outcome::kComplete;
  std::string error;  // the system's error text for kReadFailed

  std::string_view body_text() const {
    return has_body ? std::string_view(body).substr(kBodyRoom) : std::string_view();
  }
};
// How long a request's line and headers may take to arrive, however slowly they trickle in.
inline constexpr std::chrono::milliseconds kHeadTime{10'000};

// Reads one request whose body is framed by Content-Length. The body's buffer keeps at least
// `tail_padding` spare bytes of capacity past its end (for vectorised parsers). Headers not
// complete within `head_time` end the read as kHeadTooSlow.
FramedRead read_framed(int fd, size_t tail_padding = 0, size_t limit = kFramedLimit,
                       std::chrono::milliseconds head_time = kHeadTime);

}  // namespace tessary::http
