#include "loopback/http/listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace tessary {
namespace {

// The threads that serve connections with bytes to read: at most `limit` at once; the rest wait
// their turn in order, and a thread that finishes one connection takes the next.
class Hands : public std::enable_shared_from_this<Hands> {
 public:
  Hands(size_t limit, std::function<void(int)> handle) : limit_(limit), handle_(std::move(handle)) {}

  void serve(int fd) {
    {
      std::lock_guard lock(mutex_);
      if (busy_ >= limit_) {
        waiting_.push_back(fd);
        return;
      }
      ++busy_;
    }
    try {
      std::thread([self = shared_from_this(), fd] { self->work(fd); }).detach();
    } catch (const std::system_error&) {
      ::close(fd);  // no thread can be made now: this connection is dropped, the service goes on
      std::lock_guard lock(mutex_);
      --busy_;
    }
  }

 private:
  void work(int fd);

  std::mutex mutex_;
  size_t busy_ = 0;          // guarded by mutex_
  std::deque<int> waiting_;  // guarded by mutex_
  size_t limit_;
  std::function<void(int)> handle_;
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

void Hands::work(int fd) {
  for (;;) {
    try {
      handle_(fd);
    } catch (...) {
      // A connection never takes the service down.
    }
    close_gracefully(fd);
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) {
      --busy_;
      return;
    }
    fd = waiting_.front();
    waiting_.pop_front();
  }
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
    // Connections wait for their first bytes here, costing no thread: a connection that never
    // sends cannot keep one from anybody, and is closed once its time is up.
    auto hands = std::make_shared<Hands>(config.max_connections, handle);
    int ready = ::epoll_create1(EPOLL_CLOEXEC);
    int flags = ::fcntl(listener, F_GETFL);
    ::fcntl(listener, F_SETFL, flags | O_NONBLOCK);
    epoll_event watch{};
    watch.events = EPOLLIN;
    watch.data.fd = listener;
    if (ready < 0 || ::epoll_ctl(ready, EPOLL_CTL_ADD, listener, &watch) != 0) {
      std::fprintf(stderr, "%s\n", config.bind_failure_line.c_str());
      ::close(listener);
      return;
    }
    using Clock = std::chrono::steady_clock;
    std::unordered_map<int, Clock::time_point> quiet;  // connections without bytes yet, and their deadlines
    auto next_sweep = Clock::now();
    epoll_event events[256];
    for (;;) {
      int n = ::epoll_wait(ready, events, 256, quiet.empty() ? -1 : 250);
      if (n < 0 && errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      for (int i = 0; i < n; ++i) {
        int fd = events[i].data.fd;
        if (fd != listener) {
          ::epoll_ctl(ready, EPOLL_CTL_DEL, fd, nullptr);
          quiet.erase(fd);
          hands->serve(fd);
          continue;
        }
        for (;;) {
          int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
          if (accepted < 0) {
            if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            break;  // none left to take now, or a failed accept, which is skipped
          }
          set_timeouts(accepted, config.io_timeout_seconds);
          epoll_event first{};
          first.events = EPOLLIN | EPOLLRDHUP;
          first.data.fd = accepted;
          if (::epoll_ctl(ready, EPOLL_CTL_ADD, accepted, &first) != 0) {
            ::close(accepted);
            continue;
          }
          quiet[accepted] = Clock::now() + config.first_bytes_time;
        }
      }
      auto now = Clock::now();
      if (now >= next_sweep) {
        next_sweep = now + std::chrono::milliseconds(250);
        for (auto it = quiet.begin(); it != quiet.end();) {
          if (it->second > now) {
            ++it;
            continue;
          }
          ::epoll_ctl(ready, EPOLL_CTL_DEL, it->first, nullptr);
          ::close(it->first);
          it = quiet.erase(it);
        }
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
