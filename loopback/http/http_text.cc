/*
 * Assembles complete HTTP/1.1 responses as single strings and picks values out of a request's raw
 * text. Both response kinds go through one assembler, which derives Content-Length from the body
 * it appends. Header lookups share one walker that begins after the first LF and ends at the blank
 * line, so neither the request line nor the body is taken for a header. Nothing is kept between
 * calls; first_line and body_of return views into the caller's text, which must outlive them.
 */
#include "loopback/http/http_text.h"

#include <simdjson.h>
#include <strings.h>

#include <charconv>

#include "foundation/json_text.h"
#include "foundation/utf8.h"

namespace tessary::http {
namespace {

// Takes a decoded code point, not a byte: 0x85 and 0xA0 also occur as continuation bytes inside
// other UTF-8 characters.
bool is_white_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length in bytes of the (valid UTF-8) character starting at `i`.
size_t char_length(std::string_view s, size_t i) {
  // Loops step by this result, so a zero is raised to 1 to keep them moving.
  size_t length = utf8_char_length(s, i);
  return length == 0 ? 1 : length;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string response(std::string_view status, std::string_view body, std::string_view type, bool with_methods,
                     const Cors& cors) {
  std::string out;
  out.reserve(body.size() + 256);
  out += "HTTP/1.1 ";
  out += status;
  out += "\r\nContent-Type: ";
  out += type;
  out += "\r\n";
  if (cors.allow_origin) {
    out += "Access-Control-Allow-Origin: ";
    out += *cors.allow_origin;
    out += "\r\n";
    // A named origin makes the answer specific to that origin, so caches are told to keep answers
    // apart; "*" suits all pages alike.
    if (*cors.allow_origin != "*") out += "Vary: Origin\r\n";
  }
  if (with_methods) {
    out +=
        "Access-Control-Allow-Methods: POST, OPTIONS, GET\r\nAccess-Control-Allow-Headers: Authorization, "
        "Content-Type\r\n";
  }
  out += "Content-Length: ";
  out += std::to_string(body.size());
  out += "\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

}  // namespace

std::string json_response(std::string_view status, std::string_view body, const Cors& cors) {
  return response(status, body, "application/json", true, cors);
}

std::string html_response(std::string_view status, std::string_view body, const Cors& cors) {
  return response(status, body, "text/html; charset=utf-8", false, cors);
}

std::string preflight_response(const Cors& cors) { return json_response(kNoContent, "{}", cors); }

std::string json_error_body(std::string_view message) { return R"({"ok":false,"error":)" + json_string(message) + "}"; }

std::string json_error_body(const Error& failure) {
  if (failure.kind == ErrorKind::kInternal) return json_error_body(failure.message);
  std::string body =
      R"({"ok":false,"error":)" + json_string(failure.message) + R"(,"kind":)" + json_string(kind_name(failure.kind));
  if (failure.retry_after_seconds) body += R"(,"retryAfter":)" + std::to_string(*failure.retry_after_seconds);
  return body + "}";
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  // One pass over the input, so the "&" of an inserted entity is not escaped again: "a<b" becomes
  // "a&lt;b". Bytes of multi-byte UTF-8 characters match no case and pass through unchanged.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// Keys are compared as they stand, without percent-decoding, and the first match wins. A piece
// without "=" is passed over: for key "a", "/p?a&a=1" gives "1".
std::optional<std::string> query_param(std::string_view target, std::string_view key) {
  size_t question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  for (;;) {
    size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    size_t eq = piece.find('=');
    if (eq != std::string_view::npos && piece.substr(0, eq) == key) {
      std::string_view value = piece.substr(eq + 1);
      std::string bytes;
      size_t i = 0;
      while (i < value.size()) {
        char c = value[i];
        if (c == '+') {
          bytes.push_back(' ');
          ++i;
        } else if (c == '%') {
          // The next two characters; a missing one counts as "0".
          size_t first = i + 1;
          size_t first_len = first < value.size() ? char_length(value, first) : 0;
          size_t second = first + first_len;
          size_t second_len = second < value.size() ? char_length(value, second) : 0;
          // A multi-byte character becomes 'x', which hex_value refuses. For "%4" at the end of
          // the value, the digits are '4' and '0', giving 4 * 16 + 0 = 64, "@".
          char hi_char = first_len == 1 ? value[first] : (first_len == 0 ? '0' : 'x');
          char lo_char = second_len == 1 ? value[second] : (second_len == 0 ? '0' : 'x');
          int hi = hex_value(hi_char), lo = hex_value(lo_char);
          // A bad pair adds nothing, yet the index still moves past it, so "%zz" vanishes whole.
          if (hi >= 0 && lo >= 0) bytes.push_back(static_cast<char>(hi * 16 + lo));
          i = second + second_len;
        } else {
          size_t len = char_length(value, i);
          bytes.append(value.substr(i, len));
          i += len;
        }
      }
      // Repaired only once all bytes are joined, since one character may span several escapes:
      // "%C3%A9" is a single "é".
      return utf8_lossy(bytes);
    }
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

std::optional<std::string> utf8_error(std::string_view bytes, size_t index_base) {
  // The fast validator settles the valid case; the walk below runs only to find and describe the
  // first fault.
  if (simdjson::validate_utf8(bytes.data(), bytes.size())) return std::nullopt;
  size_t i = 0;
  while (i < bytes.size()) {
    // Fast path over ASCII runs.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    Utf8Char read = read_utf8_char(bytes, i);
    if (read.kind == Utf8Char::Kind::kInvalid) {
      return "invalid utf-8 sequence of " + std::to_string(read.length) + " bytes from index " +
             std::to_string(index_base + i);
    }
    if (read.kind == Utf8Char::Kind::kIncomplete) {
      return "incomplete utf-8 byte sequence from index " + std::to_string(index_base + i);
    }
    i += read.length;
  }
  return std::nullopt;
}

std::string_view first_line(std::string_view text) {
  // Without an LF the text comes back whole, including a trailing CR.
  size_t lf = text.find('\n');
  if (lf == std::string_view::npos) return text;
  std::string_view line = text.substr(0, lf);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::vector<std::string> split_tokens(std::string_view line) {
  std::vector<std::string> tokens;
  std::string current;
  size_t i = 0;
  while (i < line.size()) {
    size_t len = char_length(line, i);
    if (is_white_space(utf8_code_point(line, i, len))) {
      if (!current.empty()) tokens.push_back(std::move(current));
      // A moved-from string has unspecified contents, so it is cleared before reuse.
      current.clear();
    } else {
      current.append(line.substr(i, len));
    }
    i += len;
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

namespace {

// Calls `visit(value)` for each header named `name` (in any case), after the first line and up
// to the blank line that ends the headers, until it answers true; values lose their blanks at
// both ends. Whether a visit answered true.
template <typename Visit>
bool visit_headers(std::string_view text, std::string_view name, Visit visit) {
  size_t line_start = text.find('\n');
  while (line_start != std::string_view::npos) {
    ++line_start;
    size_t line_end = text.find('\n', line_start);
    // npos as the count takes the rest of the text, so a last line without an LF is still
    // examined; line_start then becomes npos and ends the loop.
    std::string_view line =
        text.substr(line_start, line_end == std::string_view::npos ? line_end : line_end - line_start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return false;  // end of the headers
    size_t colon = line.find(':');
    // Matching the colon's position first ensures the line is at least as long as the name before
    // the comparison, and rules out lines with no colon or with a blank before it.
    if (colon == name.size() && strncasecmp(line.data(), name.data(), name.size()) == 0) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      if (visit(value)) return true;
    }
    line_start = line_end;
  }
  return false;
}

}  // namespace

// Takes the first header of this name whose value parses whole, going on to the next one
// otherwise. "+12" gives 12; "12abc", "-5" and a number beyond 64 bits count as no length.
uint64_t content_length(std::string_view header_text) {
  uint64_t length = 0;
  visit_headers(header_text, "content-length", [&length](std::string_view value) {
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return false;
    auto parsed = std::from_chars(value.data(), value.data() + value.size(), length);
    if (parsed.ec == std::errc() && parsed.ptr == value.data() + value.size()) return true;
    // from_chars has already stored 12 when it stops inside "12abc", so the partial result is
    // wiped.
    length = 0;
    return false;
  });
  return length;
}

std::string_view body_of(std::string_view text) {
  // No blank line and an empty body both give an empty view, so callers cannot tell them apart
  // here.
  size_t blank = text.find("\r\n\r\n");
  return blank == std::string_view::npos ? std::string_view() : text.substr(blank + 4);
}

std::optional<std::string> header_value(std::string_view request, std::string_view name) {
  std::optional<std::string> found;
  visit_headers(request, name, [&found](std::string_view value) {
    // A header that is present but empty gives an empty string, not nothing.
    found = std::string(value);
    return true;
  });
  return found;
}

std::optional<std::string> bearer_token(std::string_view request) {
  auto value = header_value(request, "authorization");
  // "bearer " is 7 characters, so a usable value needs at least 8. The end was already trimmed by
  // header_value.
  if (!value || value->size() <= 7 || strncasecmp(value->data(), "bearer ", 7) != 0) return std::nullopt;
  std::string token = value->substr(7);
  size_t start = token.find_first_not_of(' ');
  return start == std::string::npos ? std::nullopt : std::optional<std::string>(token.substr(start));
}

bool host_is_one_of(std::string_view request, const std::vector<std::string>& allowed) {
  auto host = header_value(request, "host");
  if (!host) return false;
  for (const auto& name : allowed) {
    // The whole value is compared, port included: an entry "localhost" does not match
    // "localhost:8080".
    if (strcasecmp(name.c_str(), host->c_str()) == 0) return true;
  }
  return false;
}

bool declares_json(std::string_view request) {
  auto type = header_value(request, "content-type");
  if (!type) return false;
  std::string_view media(*type);
  media = media.substr(0, media.find(';'));
  while (!media.empty() && (media.back() == ' ' || media.back() == '\t')) media.remove_suffix(1);
  // The length test keeps out longer names such as "application/jsonp" and keeps the comparison
  // within the view.
  return media.size() == 16 && strncasecmp(media.data(), "application/json", 16) == 0;
}

}  // namespace tessary::http
