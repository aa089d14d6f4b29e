/*
 * Reads HTTP requests from a socket, picks values out of their text, and builds and sends the
 * responses. There are two ways to read: read_single takes what one receive brings, and
 * complete_body can then add the rest of the body. read_framed instead loops over receives,
 * finding the blank line, then the announced length, then the body, with a deadline on the
 * headers. Both ways get the length from content_length. Responses go through one builder, which
 * declares the body's length and announces that the connection will close.
 */
#include "loopback/http.h"

#include <simdjson.h>

#include "foundation/big_buffer.h"
#include "foundation/json_text.h"
#include "foundation/utf8.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>

namespace tessary::http {
namespace {

// The code point of a valid character of `length` bytes at `i`.
uint32_t code_point(std::string_view s, size_t i, size_t length) {
  // The step through unsigned char keeps bytes from 0x80 up from being sign-extended into large
  // values where char is signed.
  auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(s[k])); };
  switch (length) {
    case 1: return at(i);
    case 2: return ((at(i) & 0x1F) << 6) | (at(i + 1) & 0x3F);
    // For example E2 80 89 gives 0x2000 | 0 | 0x09 = U+2009, a thin space, which is_white_space
    // accepts.
    case 3: return ((at(i) & 0x0F) << 12) | ((at(i + 1) & 0x3F) << 6) | (at(i + 2) & 0x3F);
    default:
      return ((at(i) & 0x07) << 18) | ((at(i + 1) & 0x3F) << 12) | ((at(i + 2) & 0x3F) << 6) | (at(i + 3) & 0x3F);
  }
}

// Covers the Unicode white space characters beyond ASCII too. The zero-width space U+200B is not
// one of them, so the range stops at U+200A.
bool is_white_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length in bytes of the (valid UTF-8) character starting at `i`.
size_t char_length(std::string_view s, size_t i) {
  // A length of zero is turned into one, so the loops that step by this value move forward on
  // every pass.
  size_t length = utf8_char_length(s, i);
  return length == 0 ? 1 : length;
}

std::string_view trim_white_space(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t len = char_length(text, start);
    if (!is_white_space(code_point(text, start, len))) break;
    start += len;
  }
  size_t end = text.size();
  // Going backwards, the start of the last character has to be found first: continuation bytes
  // have the form 10xxxxxx, so the inner loop steps back over them to the lead byte.
  while (end > start) {
    size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    size_t len = char_length(text, begin);
    // The character must end exactly at `end`; otherwise the bytes there don't form one whole
    // character and trimming stops.
    if (begin + len != end || !is_white_space(code_point(text, begin, len))) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

// Answers -1 for a character that is not a hex digit, which query_param uses to recognise a bad
// escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string response(std::string_view status, std::string_view body, std::string_view type, bool with_methods,
                     const Cors& cors) {
  std::string out;
  // The extra 256 bytes are an allowance for the header block, to spare regrowing the string;
  // longer headers still fit, as it grows when needed.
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
    // When the answer names one particular origin, a cache must not hand it to a page from
    // another, hence Vary. With "*" the answer doesn't depend on the origin.
    if (*cors.allow_origin != "*") out += "Vary: Origin\r\n";
  }
  if (with_methods) {
    out += "Access-Control-Allow-Methods: POST, OPTIONS, GET\r\nAccess-Control-Allow-Headers: Content-Type\r\n";
  }
  out += "Content-Length: ";
  out += std::to_string(body.size());
  out += "\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

// Repeats a receive that a signal interrupted. Other results go straight back: a count, 0 when the
// peer has closed, or a negative value with errno still set for the caller.
ssize_t recv_retrying(int fd, char* into, size_t size) {
  for (;;) {
    ssize_t n = ::recv(fd, into, size, 0);
    if (n >= 0 || errno != EINTR) return n;
  }
}
// Receives up to kFramedChunk bytes onto the end of `buffer` (whose size is `old_size`), which
// grows by what arrived; answers recv's count. Where the library allows, the room is not
// zero-filled first: on a large body that fill was a second pass over all its memory.
ssize_t receive_into(int fd, std::string& buffer, size_t old_size) {
  ssize_t n = 0;
#if defined(__cpp_lib_string_resize_and_overwrite)
  // The size the callback returns becomes the string's length. On a close or an error that is
  // `old_size`, so the bytes received earlier stay and nothing is added.
  buffer.resize_and_overwrite(old_size + kFramedChunk, [&](char* data, size_t) {
    n = recv_retrying(fd, data + old_size, kFramedChunk);
    return old_size + (n > 0 ? static_cast<size_t>(n) : 0);
  });
#else
  // Without that library function the string is grown first and then cut back to what arrived,
  // with the same result.
  buffer.resize(old_size + kFramedChunk);
  n = recv_retrying(fd, buffer.data() + old_size, kFramedChunk);
  buffer.resize(old_size + (n > 0 ? static_cast<size_t>(n) : 0));
#endif
  return n;
}
}  // namespace

std::string json_response(std::string_view status, std::string_view body, const Cors& cors) {
  return response(status, body, "application/json", true, cors);
}

std::string html_response(std::string_view status, std::string_view body, const Cors& cors) {
  return response(status, body, "text/html; charset=utf-8", false, cors);
}

std::string preflight_response(const Cors& cors) { return json_response(kNoContent, "{}", cors); }

// json_string has to supply the surrounding quotes as well as the escapes, because none are
// written here.
std::string json_error_body(std::string_view message) {
  return R"({"ok":false,"error":)" + json_string(message) + "}";
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the peer has gone away or timed out: nothing more to do
    }
    // send may take only part of the bytes, so the loop goes on with the remainder.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void write_http_response(int fd, std::string_view status, std::string_view body, const Cors& cors) {
  write_all(fd, json_response(status, body, cors));
}

void write_html_response(int fd, std::string_view status, std::string_view body, const Cors& cors) {
  write_all(fd, html_response(status, body, cors));
}

// Both kinds of quote are escaped too, so the result also fits inside a quoted attribute value.
// Input is read once, character by character, so the "&" of an entity just written is not escaped
// again.
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Finds the first "key=value" piece with this key and decodes its value; from "/x?a=1&b=c+d%21",
// key "b" gives "c d!". The key is compared as written, without decoding. A piece without "=" is
// passed over, while "b=" gives an empty string rather than nothing.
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
          // A character of several bytes is replaced by "x", which is no hex digit, so the escape
          // fails as a whole. At the end of the value, "%4" is read as "%40" and gives "@".
          char hi_char = first_len == 1 ? value[first] : (first_len == 0 ? '0' : 'x');
          char lo_char = second_len == 1 ? value[second] : (second_len == 0 ? '0' : 'x');
          int hi = hex_value(hi_char), lo = hex_value(lo_char);
          // An escape that isn't two hex digits adds nothing, yet the characters it covered are
          // still skipped below.
          if (hi >= 0 && lo >= 0) bytes.push_back(static_cast<char>(hi * 16 + lo));
          i = second + second_len;
        } else {
          size_t len = char_length(value, i);
          bytes.append(value.substr(i, len));
          i += len;
        }
      }
      // The conversion waits until the whole value is decoded, because one character may be spread
      // over several escapes: "%C3%A9" is valid only once its two bytes stand together.
      return utf8_lossy(bytes);
    }
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

std::optional<std::string> utf8_error(std::string_view bytes, size_t index_base) {
  // The fast check settles valid input; the slower walk below runs only to locate and describe the
  // fault.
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
    // Incomplete means the bytes end in the middle of a character, whereas an invalid sequence
    // could not be mended by more bytes.
    if (read.kind == Utf8Char::Kind::kIncomplete) {
      return "incomplete utf-8 byte sequence from index " + std::to_string(index_base + i);
    }
    i += read.length;
  }
  return std::nullopt;
}

// Without an LF the whole text is returned, including a CR at its end. The result is a view into
// `text` and must not outlive it.
std::string_view first_line(std::string_view text) {
  size_t lf = text.find('\n');
  if (lf == std::string_view::npos) return text;
  std::string_view line = text.substr(0, lf);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Runs of white space and white space at either end produce no empty tokens, so "GET  /x HTTP/1.1"
// gives three.
std::vector<std::string> split_tokens(std::string_view line) {
  std::vector<std::string> tokens;
  std::string current;
  size_t i = 0;
  while (i < line.size()) {
    size_t len = char_length(line, i);
    if (is_white_space(code_point(line, i, len))) {
      if (!current.empty()) tokens.push_back(std::move(current));
      // The string may have been moved from, which leaves its content unspecified; clearing it
      // makes it usable for the next token.
      current.clear();
    } else {
      current.append(line.substr(i, len));
    }
    i += len;
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

// Goes through the text line by line and returns the first Content-Length value that parses in
// full. A line whose value doesn't parse is passed over and the search continues.
uint64_t content_length(std::string_view header_text) {
  std::string_view rest = header_text;
  while (true) {
    size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t colon = line.find(':');
    // The colon at position 14 means the name has exactly the length of "content-length", which
    // also keeps the comparison inside the line. A space before the colon makes the line not
    // match.
    if (colon != std::string_view::npos && colon == 14 && strncasecmp(line.data(), "content-length", 14) == 0) {
      std::string_view value = trim_white_space(line.substr(colon + 1));
      // from_chars accepts no leading plus sign, so one is taken off first.
      if (!value.empty() && value.front() == '+') value.remove_prefix(1);
      uint64_t length = 0;
      if (!value.empty()) {
        auto parsed = std::from_chars(value.data(), value.data() + value.size(), length);
        // The number must fill the whole value: "12abc" and numbers beyond 64 bits are not taken.
        if (parsed.ec == std::errc() && parsed.ptr == value.data() + value.size()) return length;
      }
    }
    if (lf == std::string_view::npos) return 0;
    rest.remove_prefix(lf + 1);
  }
}

// Makes one receive of at most kSingleReadLimit bytes, so a longer or slower request comes back in
// part. A peer that closes without sending gives empty text and no error.
SingleRead read_single(int fd) {
  SingleRead result;
  std::string buffer(kSingleReadLimit, '\0');
  ssize_t n = recv_retrying(fd, buffer.data(), buffer.size());
  if (n < 0) {
    result.error = std::strerror(errno);
    return result;
  }
  // Cuts off the zero bytes the buffer was filled with, which would otherwise be taken as part of
  // the text.
  buffer.resize(static_cast<size_t>(n));
  result.text = utf8_lossy(buffer);
  return result;
}

void complete_body(int fd, std::string& text, size_t limit) {
  size_t blank = text.find("\r\n\r\n");
  if (blank == std::string::npos) return;
  uint64_t wanted = content_length(std::string_view(text).substr(0, blank));
  size_t body_start = blank + 4;
  // An announced length over the limit leaves the text as it is, with no further receive.
  if (wanted > limit) return;
  char chunk[4096];
  while (text.size() - body_start < wanted) {
    ssize_t n = recv_retrying(fd, chunk, std::min<size_t>(sizeof chunk, body_start + wanted - text.size()));
    if (n <= 0) return;
    text.append(utf8_lossy(std::string_view(chunk, static_cast<size_t>(n))));
  }
}

// The result points into `text`, which has to outlive it. A missing blank line and an empty body
// look the same to the caller.
std::string_view body_of(std::string_view text) {
  size_t blank = text.find("\r\n\r\n");
  return blank == std::string_view::npos ? std::string_view() : text.substr(blank + 4);
}

// Lets the next receive wait no longer than `left`, nor longer than the connection's own
// time-out `own` (zero: none).
void wait_at_most(int fd, std::chrono::milliseconds left, const timeval& own) {
  // At least one millisecond, because a zero SO_RCVTIMEO means waiting without end.
  int64_t ms = std::max<int64_t>(left.count(), 1);
  const int64_t own_ms = static_cast<int64_t>(own.tv_sec) * 1000 + own.tv_usec / 1000;
  if (own_ms > 0) ms = std::min(ms, own_ms);
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  // The part below a second, in microseconds: 2500 ms becomes 2 s and 500000 µs.
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

FramedRead read_framed(int fd, size_t tail_padding, size_t limit, std::chrono::milliseconds head_time) {
  FramedRead result;
  const auto head_deadline = std::chrono::steady_clock::now() + head_time;
  timeval own{};
  socklen_t own_length = sizeof own;
  // If the time-out can't be read, it could not be put back later either, so the header deadline
  // is then not applied.
  const bool timed = getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &own, &own_length) == 0;
  auto head_left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(head_deadline - std::chrono::steady_clock::now());
  };
  // Bytes land in the head until the blank line is found, then in the body.
  std::string* buffer = &result.head;
  uint64_t body_length = 0;
  size_t searched = 0;  // head bytes already searched for the blank line
  for (;;) {
    size_t old_size = buffer->size();
    // Makes room for a full receive plus the padding beforehand, so receive_into needn't
    // reallocate and the spare capacity past the end is kept. Doubling keeps the number of copies
    // small.
    if (buffer->capacity() < old_size + kFramedChunk + tail_padding) {
      buffer->reserve(std::max(buffer->capacity() * 2, old_size + kFramedChunk + tail_padding));
    }
    // Until the headers are in, no receive waits past their deadline.
    if (!result.has_body && timed) {
      if (head_left().count() <= 0) {
        result.outcome = FramedRead::Outcome::kHeadTooSlow;
        return result;
      }
      // Each receive gets only the time still left, so a peer sending a byte at a time can't
      // stretch the total.
      wait_at_most(fd, head_left(), own);
    }
    ssize_t n = receive_into(fd, *buffer, old_size);
    if (n < 0) {
      // A time-out counts as slow headers only once their deadline has passed. If the connection's
      // own shorter time-out ended the wait, or the body was under way, it is a failed read.
      bool head_late = !result.has_body && (errno == EAGAIN || errno == EWOULDBLOCK) && head_left().count() <= 0;
      result.outcome = head_late ? FramedRead::Outcome::kHeadTooSlow : FramedRead::Outcome::kReadFailed;
      result.error = std::strerror(errno);
      return result;
    }
    // The outcome stays kComplete even if the headers or body were cut short, so a caller has to
    // look at has_body and the body's length.
    if (n == 0) return result;  // the peer closed its side: what we have is the request

    if (!result.has_body) {
      std::string& head = result.head;
      // The blank line may be split between two receives, so the search starts three bytes back.
      // If 100 bytes were searched and ended in "\r\n\r", it resumes at 97 and finds the match
      // when "\n" arrives.
      size_t from = searched >= 3 ? searched - 3 : 0;
      size_t end = std::string_view(head).find("\r\n\r\n", from);
      searched = head.size();
      if (end == std::string_view::npos) {
        if (head.size() > limit) {
          result.outcome = FramedRead::Outcome::kTooLarge;
          return result;
        }
        continue;
      }
      size_t body_start = end + 4;
      body_length = content_length(utf8_lossy(std::string_view(head).substr(0, end)));
      // Room for the whole announced body at once, so a large body is never copied while it
      // grows; the few body bytes that came with the head move over.
      std::string_view arrived = std::string_view(head).substr(body_start);
      // This sum may wrap for a huge announced length, but it is used only in the branch where
      // that length is within the limit.
      uint64_t wanted = kBodyRoom + body_length + tail_padding + kFramedChunk;
      std::string& body = result.body;
      // (The announced length alone first: added to the head's size it could wrap around.)
      if (body_length <= limit && static_cast<uint64_t>(body_start) + body_length <= limit) {
        body.reserve(static_cast<size_t>(wanted));
        advise_huge_pages(body);
      } else {
        // A request announced as too large still gets a small buffer and is read on; it is refused
        // below once the bytes that really arrived pass the limit.
        body.reserve(kBodyRoom + arrived.size() + kFramedChunk + tail_padding);
      }
      body.assign(kBodyRoom, ' ');
      body.append(arrived);
      // Must follow the append above, since `arrived` points into the head's own memory.
      head.resize(body_start);
      result.has_body = true;
      buffer = &body;
      // The last header wait may have left a shortened time-out on the socket, which would
      // otherwise apply to the body too.
      if (timed) setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &own, sizeof own);  // the body has the connection's own time-out
    }
    size_t received = result.body.size() - kBodyRoom;
    // Tested before the limit, so a request that is already whole is accepted. With no announced
    // length this returns at once. Bytes that arrived beyond the announced length stay in the
    // body.
    if (received >= body_length) return result;
    if (result.head.size() + received > limit) {
      result.outcome = FramedRead::Outcome::kTooLarge;
      return result;
    }
  }
}

}  // namespace tessary::http
