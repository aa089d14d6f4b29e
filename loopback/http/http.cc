#include "loopback/http/http.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "foundation/big_buffer.h"
#include "foundation/utf8.h"

namespace tessary::http {
namespace {

ssize_t recv_retrying(int fd, char* into, size_t size) {
  for (;;) {
    ssize_t n = ::recv(fd, into, size, 0);
    if (n >= 0 || errno != EINTR) return n;
  }
}
// What a body's buffer starts with beyond the bytes that came with the head: room for small bodies
// in one piece, costing memory only as bytes land in it.
constexpr size_t kFirstBodyRoom = 1 << 20;

// Receives up to kFramedChunk bytes onto the end of `buffer` (whose size is `old_size`), which
// grows by what arrived; answers recv's count. Where the library allows, the room is not
// zero-filled first: on a large body that fill was a second pass over all its memory.
ssize_t receive_into(int fd, std::string& buffer, size_t old_size) {
  ssize_t n = 0;
#if defined(__cpp_lib_string_resize_and_overwrite)
  buffer.resize_and_overwrite(old_size + kFramedChunk, [&](char* data, size_t) {
    n = recv_retrying(fd, data + old_size, kFramedChunk);
    return old_size + (n > 0 ? static_cast<size_t>(n) : 0);
  });
#else
  buffer.resize(old_size + kFramedChunk);
  n = recv_retrying(fd, buffer.data() + old_size, kFramedChunk);
  buffer.resize(old_size + (n > 0 ? static_cast<size_t>(n) : 0));
#endif
  return n;
}
}  // namespace

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the peer has gone away or timed out: nothing more to do
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void write_http_response(int fd, std::string_view status, std::string_view body, const Cors& cors) {
  write_all(fd, json_response(status, body, cors));
}

SingleRead read_single(int fd) {
  SingleRead result;
  std::string buffer(kSingleReadLimit, '\0');
  ssize_t n = recv_retrying(fd, buffer.data(), buffer.size());
  if (n < 0) {
    result.error = std::strerror(errno);
    return result;
  }
  buffer.resize(static_cast<size_t>(n));
  result.text = utf8_lossy(buffer);
  return result;
}

// Lets the next receive wait no longer than `left`, nor longer than the connection's own
// time-out `own` (zero: none).
void wait_at_most(int fd, std::chrono::milliseconds left, const timeval& own) {
  int64_t ms = std::max<int64_t>(left.count(), 1);
  const int64_t own_ms = static_cast<int64_t>(own.tv_sec) * 1000 + own.tv_usec / 1000;
  if (own_ms > 0) ms = std::min(ms, own_ms);
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void complete_body(int fd, std::string& text, size_t limit, std::chrono::milliseconds body_time) {
  size_t blank = text.find("\r\n\r\n");
  if (blank == std::string::npos) return;
  uint64_t wanted = content_length(std::string_view(text).substr(0, blank));
  size_t body_start = blank + 4;
  if (wanted > limit) return;
  const auto deadline = std::chrono::steady_clock::now() + body_time;
  timeval own{};
  socklen_t own_length = sizeof own;
  const bool timed = getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &own, &own_length) == 0;
  char chunk[4096];
  while (text.size() - body_start < wanted) {
    if (timed) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      wait_at_most(fd, left, own);
    }
    ssize_t n = recv_retrying(fd, chunk, std::min<size_t>(sizeof chunk, body_start + wanted - text.size()));
    if (n <= 0) return;
    text.append(utf8_lossy(std::string_view(chunk, static_cast<size_t>(n))));
  }
}

FramedRead read_framed(int fd, size_t tail_padding, size_t limit, std::chrono::milliseconds head_time,
                       std::chrono::milliseconds body_time, const HeadCheck& go_on) {
  FramedRead result;
  // The head's deadline, then, once the blank line is in, the body's.
  auto deadline = std::chrono::steady_clock::now() + head_time;
  timeval own{};
  socklen_t own_length = sizeof own;
  const bool timed = getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &own, &own_length) == 0;
  auto time_left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  };
  auto too_slow = [&] {
    return result.has_body ? FramedRead::Outcome::kBodyTooSlow : FramedRead::Outcome::kHeadTooSlow;
  };
  // Bytes land in the head until the blank line is found, then in the body.
  std::string* buffer = &result.head;
  uint64_t body_length = 0;
  // The most the body's buffer ever needs: the announced body, its spare room and one read.
  uint64_t body_capacity_cap = 0;
  size_t searched = 0;  // head bytes already searched for the blank line
  for (;;) {
    size_t old_size = buffer->size();
    if (buffer->capacity() < old_size + kFramedChunk + tail_padding) {
      if (result.has_body) {
        // The body's buffer grows fourfold as bytes arrive, up to what the announced body needs:
        // never more than four times what came, in few enough steps that copying stays cheap.
        size_t grown = std::min(static_cast<size_t>(body_capacity_cap), buffer->capacity() * 4);
        make_room_as_bytes_arrive(*buffer, std::max(grown - old_size, kFramedChunk + tail_padding));
      } else {
        buffer->reserve(std::max(buffer->capacity() * 2, old_size + kFramedChunk + tail_padding));
      }
    }
    // No receive waits past the deadline of the part under way.
    if (timed) {
      if (time_left().count() <= 0) {
        result.outcome = too_slow();
        return result;
      }
      wait_at_most(fd, time_left(), own);
    }
    ssize_t n = receive_into(fd, *buffer, old_size);
    if (n < 0) {
      // Past the part's deadline, or nothing at all for the connection's own time-out: too slow.
      bool stalled = errno == EAGAIN || errno == EWOULDBLOCK;
      result.outcome = stalled ? too_slow() : FramedRead::Outcome::kReadFailed;
      result.error = std::strerror(errno);
      return result;
    }
    if (n == 0) return result;  // the peer closed its side: what we have is the request

    if (!result.has_body) {
      std::string& head = result.head;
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
      if (go_on && !go_on(std::string_view(head).substr(0, body_start))) {
        head.resize(body_start);
        result.outcome = FramedRead::Outcome::kStoppedAtHead;
        return result;
      }
      body_length = content_length(utf8_lossy(std::string_view(head).substr(0, end)));
      // The few body bytes that came with the head move over into a buffer sized by them.
      std::string_view arrived = std::string_view(head).substr(body_start);
      body_capacity_cap = kBodyRoom + std::min<uint64_t>(body_length, limit) + tail_padding + kFramedChunk;
      std::string& body = result.body;
      body.reserve(
          std::min(static_cast<size_t>(body_capacity_cap), kBodyRoom + arrived.size() + kFirstBodyRoom + tail_padding));
      body.assign(kBodyRoom, ' ');
      body.append(arrived);
      head.resize(body_start);
      result.has_body = true;
      buffer = &body;
      deadline = std::chrono::steady_clock::now() + body_time;
    }
    size_t received = result.body.size() - kBodyRoom;
    if (received >= body_length) return result;
    if (result.head.size() + received > limit) {
      result.outcome = FramedRead::Outcome::kTooLarge;
      return result;
    }
  }
}

}  // namespace tessary::http
