#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loopback/http/http_text.h"

// Reading one request from a loopback service's socket and writing one response to it.
namespace tessary::http {

inline constexpr size_t kSingleReadLimit = 32'768;
inline constexpr size_t kFramedChunk = 65'536;
inline constexpr size_t kFramedLimit = 100'663'296;  // 96 MiB, tested while bytes are awaited

// Writes the whole buffer; a peer that has gone away is ignored (no SIGPIPE).
void write_all(int fd, std::string_view bytes);
void write_http_response(int fd, std::string_view status, std::string_view body, const Cors& cors = {});

struct SingleRead {
  std::string text;                  // lossy UTF-8
  std::optional<std::string> error;  // the system's error text when the read failed
};
SingleRead read_single(int fd);
// How long a request's line and headers may take to arrive, however slowly they trickle in.
inline constexpr std::chrono::milliseconds kHeadTime{10'000};
// How long a body may take to arrive once its headers are in: far more than the largest body
// needs over loopback, and a bound on how long a trickling client holds a connection's thread.
inline constexpr std::chrono::milliseconds kBodyTime{60'000};
// Reads on until a request read in a single read holds the whole body its Content-Length
// names, when that is at most `limit` bytes; stops at the connection's time-out or close, or
// once `body_time` has passed.
void complete_body(int fd, std::string& text, size_t limit, std::chrono::milliseconds body_time = kBodyTime);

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
  // kStoppedAtHead: the head check turned the request down; the body was not read.
  enum class Outcome {
    kComplete,
    kTooLarge,
    kReadFailed,
    kHeadTooSlow,
    kBodyTooSlow,
    kStoppedAtHead
  } outcome = Outcome::kComplete;
  std::string error;  // the system's error text for kReadFailed

  std::string_view body_text() const {
    return has_body ? std::string_view(body).substr(kBodyRoom) : std::string_view();
  }
};

// Looks at a request's head (request line and headers, through the blank line) before any of its
// body is read; false stops the read there.
using HeadCheck = std::function<bool(std::string_view head)>;

// Reads one request whose body is framed by Content-Length. The body's buffer grows with the
// bytes that arrive, never ahead of them from the announced length, and keeps at least
// `tail_padding` spare bytes of capacity past its end (for vectorised parsers). Headers not
// complete within `head_time` end the read as kHeadTooSlow, a body not complete within
// `body_time` after them as kBodyTooSlow; `go_on` refusing the head ends it as kStoppedAtHead.
FramedRead read_framed(int fd, size_t tail_padding = 0, size_t limit = kFramedLimit,
                       std::chrono::milliseconds head_time = kHeadTime, std::chrono::milliseconds body_time = kBodyTime,
                       const HeadCheck& go_on = {});

}  // namespace tessary::http
