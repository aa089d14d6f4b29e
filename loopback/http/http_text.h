#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/result.h"

// The text of HTTP/1.1 that both loopback services share: status lines and header blocks of
// responses, and what is read out of a request's text (its first line, query values, body).
namespace tessary::http {

inline constexpr std::string_view kOk = "200 OK";
inline constexpr std::string_view kNoContent = "204 No Content";
inline constexpr std::string_view kBadRequest = "400 Bad Request";
inline constexpr std::string_view kUnauthorized = "401 Unauthorized";
inline constexpr std::string_view kForbidden = "403 Forbidden";
inline constexpr std::string_view kNotFound = "404 Not Found";
inline constexpr std::string_view kRequestTimeout = "408 Request Timeout";
inline constexpr std::string_view kPayloadTooLarge = "413 Payload Too Large";
inline constexpr std::string_view kUnsupportedMediaType = "415 Unsupported Media Type";
inline constexpr std::string_view kTooManyRequests = "429 Too Many Requests";
inline constexpr std::string_view kInternalError = "500 Internal Server Error";
inline constexpr std::string_view kBadGateway = "502 Bad Gateway";
inline constexpr std::string_view kServiceUnavailable = "503 Service Unavailable";

inline constexpr std::string_view kNotFoundBody = R"({"ok":false,"error":"Not found"})";
inline constexpr std::string_view kOkBody = R"({"ok":true})";
inline constexpr std::string_view kForbiddenBody = R"({"ok":false,"error":"Forbidden"})";

// The header block's CORS line: the one page origin allowed to read the answer, or none.
struct Cors {
  std::optional<std::string> allow_origin;
};

// Status line, JSON header block and body, as one buffer.
std::string json_response(std::string_view status, std::string_view body, const Cors& cors = {});
std::string html_response(std::string_view status, std::string_view body, const Cors& cors = {});
std::string preflight_response(const Cors& cors = {});

// {"ok":false,"error":"<escaped message>"}
std::string json_error_body(std::string_view message);
// The same for a failure, with its kind (and any wait it asks for) when it has one beyond ours:
// {"ok":false,"error":…,"kind":"rateLimited","retryAfter":30}.
std::string json_error_body(const Error& failure);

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

// The body of a request's text: what follows the blank line, or nothing.
std::string_view body_of(std::string_view text);

// The value of the first header line named `name` (any letter case), trimmed of spaces and
// tabs; nothing when the headers end without one.
std::optional<std::string> header_value(std::string_view request, std::string_view name);

// The token of an "Authorization: Bearer <token>" header, or nothing.
std::optional<std::string> bearer_token(std::string_view request);

// Whether a request's Host header names one of `allowed` (any letter case); a request without
// one does not.
bool host_is_one_of(std::string_view request, const std::vector<std::string>& allowed);

// Whether the request's body is declared JSON: Content-Type application/json, parameters aside.
bool declares_json(std::string_view request);

}  // namespace tessary::http
