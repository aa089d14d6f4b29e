#include "loopback/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace tessary {
namespace {

// Counts live connection threads of one service.
class Slots {
 public:
  explicit Slots(size_t limit) : limit_(limit) {}
  void acquire() {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [this] { return used_ < limit_; });
    ++used_;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      --used_;
    }
    freed_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  size_t used_ = 0;  // guarded by mutex_
  size_t limit_;
};

void set_timeouts(int fd, int seconds) {
  timeval tv{};
  tv.tv_sec = seconds;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Ends the connection without losing the answer: half-close, then read and discard what the
// peer still sends for a short while, so closing with unread bytes does not reset the
// connection before the peer has read the response.
void close_gracefully(int fd) {
  ::shutdown(fd, SHUT_WR);
  timeval tv{};
  tv.tv_usec = 200'000;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char sink[16384];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < deadline) {
    ssize_t n = ::recv(fd, sink, sizeof sink, 0);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  ::close(fd);
}

int bind_loopback(uint16_t port, uint16_t& bound_port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 128) != 0) {
    ::close(fd);
    return -1;
  }
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  bound_port = ntohs(address.sin_port);
  return fd;
}
}  // namespace

uint16_t start_listener(ListenerConfig config, std::function<void(int fd)> handle) {
  std::promise<uint16_t> bound;
  auto bound_port = bound.get_future();
  auto run = [config = std::move(config), handle = std::move(handle), bound = std::move(bound)]() mutable {
    uint16_t port = 0;
    int listener = bind_loopback(config.port, port);
    if (listener < 0) {
      std::fprintf(stderr, "%s\n", config.bind_failure_line.c_str());
      bound.set_value(0);
      return;
    }
    if (config.on_port) config.on_port(port);
    bound.set_value(port);
    if (config.on_bound) config.on_bound();
    auto slots = std::make_shared<Slots>(config.max_connections);
    for (;;) {
      slots->acquire();
      int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        slots->release();
        if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;  // a failed accept is skipped
      }
      set_timeouts(fd, config.io_timeout_seconds);
      try {
        std::thread([fd, handle, slots] {
          try {
            handle(fd);
          } catch (...) {
            // A connection never takes the service down.
          }
          close_gracefully(fd);
          slots->release();
        }).detach();
      } catch (const std::system_error&) {
        ::close(fd);
        ::close(listener);
        return;  // no thread can be made: the service stops accepting
      }
    }
  };
  try {
    std::thread(std::move(run)).detach();
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
  return bound_port.get();
}

}  // namespace tessary
