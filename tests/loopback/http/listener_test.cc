#include "loopback/http/listener.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "loopback/http/http.h"
#include "tests/support/raw_client.h"

namespace tessary {
namespace {
using testing::RawClient;
using namespace std::chrono_literals;

// The threads of this process, as the kernel counts them.
int threads() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

// A service that answers every request with its health, framed as the bridge frames requests.
uint16_t health_service(std::chrono::milliseconds first_bytes_time,
                        std::chrono::milliseconds head_time = http::kHeadTime,
                        std::chrono::milliseconds body_time = http::kBodyTime) {
  ListenerConfig config;
  config.first_bytes_time = first_bytes_time;
  config.bind_failure_line = "listener test could not bind";
  return start_listener(std::move(config), [head_time, body_time](int fd) {
    auto read = http::read_framed(fd, 0, http::kFramedLimit, head_time, body_time);
    using Outcome = http::FramedRead::Outcome;
    http::write_all(fd, read.outcome == Outcome::kHeadTooSlow || read.outcome == Outcome::kBodyTooSlow
                            ? http::json_response(http::kRequestTimeout, R"({"ok":false})")
                            : http::json_response(http::kOk, R"({"ok":true})"));
  });
}

const std::string kHealth = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// Idle connections wait without a thread of their own, so a crowd of them cannot keep anybody
// else from being answered.
TEST(Listener, TwoThousandIdleConnectionsCostNoThreadAndKeepNobodyWaiting) {
  std::signal(SIGPIPE, SIG_IGN);
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < 4500) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4500);
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  if (files.rlim_cur < 4500) GTEST_SKIP() << "not allowed enough open files";
  uint16_t port = health_service(60s);
  ASSERT_NE(port, 0);
  const int before = threads();
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 2000; ++i) {
    idle.push_back(std::make_unique<RawClient>(port));
    ASSERT_TRUE(idle.back()->connected()) << i;
  }
  std::this_thread::sleep_for(200ms);
  EXPECT_LT(threads(), before + 10);
  for (int round = 0; round < 5; ++round) {
    EXPECT_EQ(RawClient::exchange(port, kHealth), http::json_response(http::kOk, R"({"ok":true})")) << round;
  }
}

TEST(Listener, AConnectionThatNeverSendsIsClosedOnceItsTimeIsUp) {
  uint16_t port = health_service(300ms);
  ASSERT_NE(port, 0);
  RawClient silent(port);
  ASSERT_TRUE(silent.connected());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(silent.read_all(), "");  // closed by the service, with no answer
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  // Others are still served.
  EXPECT_EQ(RawClient::exchange(port, kHealth), http::json_response(http::kOk, R"({"ok":true})"));
}

// A client that sends its headers a byte at a time cannot hold a connection past their deadline.
// A client sending a byte at a time holds its connection's thread only until the deadline of the
// part under way: the headers', or once they are in, the body's.
TEST(Listener, RequestsTricklingInAreCutOffAtTheirDeadline) {
  const std::string body_request = "POST /api/bridge/import HTTP/1.1\r\nContent-Length: 200\r\n\r\n{\"a\":";
  for (const auto& [what, request, trickled_from] :
       {std::tuple{"headers", kHealth, size_t{0}}, std::tuple{"body", body_request, body_request.size() - 5}}) {
    uint16_t port = health_service(10s, 500ms, 500ms);
    ASSERT_NE(port, 0);
    RawClient slow(port);
    ASSERT_TRUE(slow.connected());
    ASSERT_TRUE(slow.send(request.substr(0, trickled_from)));
    std::atomic<bool> stop{false};
    std::thread trickle([&, request = request, trickled_from = trickled_from] {
      for (size_t at = trickled_from; at < request.size() || !stop; ++at) {
        if (stop || !slow.send(at < request.size() ? std::string(1, request[at]) : std::string(" "))) return;
        std::this_thread::sleep_for(100ms);
      }
    });
    const auto start = std::chrono::steady_clock::now();
    std::string answer = slow.read_all();
    stop = true;
    trickle.join();
    EXPECT_EQ(answer, http::json_response(http::kRequestTimeout, R"({"ok":false})")) << what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << what;
  }
}

}  // namespace
}  // namespace tessary
