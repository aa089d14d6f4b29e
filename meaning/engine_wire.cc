/*
 * Moves whole values over a file descriptor, hiding short reads, short writes and interrupted
 * calls. Outgoing messages are first put together in a string by the put functions and then sent
 * with write_exactly, while incoming ones are read from the descriptor piece by piece.
 */
#include "meaning/engine_wire.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tessary::meaning::wire {

bool read_exactly(int fd, void* out, size_t size) {
  auto* at = static_cast<char*>(out);
  while (size > 0) {
    const ssize_t got = ::read(fd, at, size);
    if (got < 0 && errno == EINTR) continue;
    // Zero is the end of the stream; bytes already read stay in `out`, which is then only partly
    // filled.
    if (got <= 0) return false;
    at += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

bool write_exactly(int fd, const void* data, size_t size) {
  const auto* at = static_cast<const char*>(data);
  while (size > 0) {
    // A socket's send never raises SIGPIPE; the engine's standard output may be a socket too.
    ssize_t put = ::send(fd, at, size, MSG_NOSIGNAL);
    // On a pipe or a file send fails with ENOTSOCK, and write takes over; its errno is what the
    // next line tests.
    if (put < 0 && errno == ENOTSOCK) put = ::write(fd, at, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    at += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

bool read_u32(int fd, uint32_t* value) { return read_exactly(fd, value, sizeof *value); }

void put_u32(std::string& out, uint32_t value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out.append(bytes, sizeof value);
}

void put_text(std::string& out, std::string_view text) {
  put_u32(out, static_cast<uint32_t>(text.size()));
  out.append(text);
}

}  // namespace tessary::meaning::wire
