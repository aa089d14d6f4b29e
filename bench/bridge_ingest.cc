// Bridge ingest: a payload posted to the real bridge service over a loopback socket, read,
// checked and answered (handed to an importer that keeps nothing), against the floor of pushing
// the same bytes through a loopback socket into a sink. Then a 90 MiB payload posted to a bridge
// that saves into a real library, with the process's peak RSS growth against the payload.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/timing.h"
#include "foundation/malloc_policy.h"
#include "library/library.h"
#include "loopback/bridge/bridge_service.h"
#include "loopback/http/listener.h"

using namespace tessary;
using bench::Clock;
using bench::median;
using bench::seconds_since;

namespace {

// A payload shaped like the plugin's: pages of frames with names, text and tags.
std::string make_payload(size_t target_bytes) {
  std::string out =
      R"({"source":"figma-plugin","syncId":"bench","file":{"key":"K","name":"Bench","url":"https://www.figma.com/file/K"},"pages":[{"id":"0:1","name":"Page","sortOrder":0,"frames":[)";
  const std::string text =
      "Checkout flow — shipping address, delivery options and the order summary with promo codes. ";
  for (int i = 0; out.size() < target_bytes; ++i) {
    if (i > 0) out += ",";
    out += R"({"id":"1:)" + std::to_string(i) + R"(","name":"Frame )" + std::to_string(i) +
           R"(","type":"FRAME","parentId":"0:1","x":)" + std::to_string(i * 10) +
           R"(,"y":0,"width":375,"height":812,"sortOrder":)" + std::to_string(i) +
           R"(,"figmaUrl":"https://www.figma.com/file/K?node-id=1-)" + std::to_string(i) + R"(","textContent":")";
    for (int r = 0; r < 6; ++r) out += text;
    out += R"(","searchTokens":["checkout","shipping"],"tags":["mobile","375x812"],"hash":"h)" + std::to_string(i) +
           R"("})";
  }
  out += "]}]}";
  return out;
}

int connect_to(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  return fd;
}

void send_all(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) out.append(buffer, static_cast<size_t>(n));
  return out;
}

long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return 0;
}

void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// An import as the plugin sends it, with the token the bench's bridge takes.
std::string import_request(uint16_t port, const std::string& payload) {
  return "POST /api/bridge/import HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nAuthorization: Bearer bench\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(payload.size()) + "\r\n\r\n" + payload;
}

}  // namespace

int main() {
  use_app_malloc_policy();  // memory is measured as the app holds it
  std::signal(SIGPIPE, SIG_IGN);
  size_t received = 0;
  BridgeConfig counting;
  counting.port = 0;
  counting.admits = [](std::string_view token) { return token == "bench"; };
  counting.import = [&received](std::string buffer, size_t offset) -> std::optional<ImportRefusal> {
    received = buffer.size() - offset;
    return std::nullopt;
  };
  uint16_t bridge_port = start_bridge_server(std::move(counting));
  // The floor: a service that only reads everything and answers one fixed line.
  ListenerConfig sink_config;
  sink_config.bind_failure_line = "sink could not bind";
  uint16_t sink_port = start_listener(sink_config, [](int fd) {
    char buffer[65536];
    std::string head;
    size_t total = 0, expected = SIZE_MAX;
    ssize_t n;
    while (total < expected && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
      total += static_cast<size_t>(n);
      if (expected == SIZE_MAX) {
        head.append(buffer, static_cast<size_t>(std::min<ssize_t>(n, 512)));
        auto at = head.find("Content-Length: ");
        auto end = head.find("\r\n\r\n");
        if (at != std::string::npos && end != std::string::npos) {
          expected = end + 4 + std::stoull(head.substr(at + 16));
        }
      }
    }
    static const char kAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n{\"ok\":true}";
    ::send(fd, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
  });

  // The first round of each size also pays for memory the process has never touched (on a
  // virtual machine, the host backing it); it is shown apart and left out of the medians.
  std::printf("%-10s %14s %14s %8s %18s\n", "payload", "bridge MB/s", "floor MB/s", "ratio", "first round ratio");
  for (size_t mib : {1, 16, 90}) {
    std::string payload = make_payload(mib << 20);
    std::string request = import_request(bridge_port, payload);
    int rounds = 1 + (mib >= 90 ? 5 : mib >= 16 ? 7 : 15);
    std::vector<double> bridge_times, floor_times;
    for (int round = 0; round < rounds; ++round) {
      auto start = Clock::now();
      int fd = connect_to(bridge_port);
      send_all(fd, request);
      std::string answer = read_all(fd);
      ::close(fd);
      bridge_times.push_back(seconds_since(start));
      if (answer.find("{\"ok\":true}") == std::string::npos || received != payload.size()) {
        std::fprintf(stderr, "bridge answer unexpected: %s\n", answer.substr(0, 300).c_str());
        return 1;
      }
      start = Clock::now();
      fd = connect_to(sink_port);
      send_all(fd, request);
      read_all(fd);
      ::close(fd);
      floor_times.push_back(seconds_since(start));
    }
    double size_mb = static_cast<double>(request.size()) / (1 << 20);
    double first_ratio = floor_times.front() / bridge_times.front();
    bridge_times.erase(bridge_times.begin());
    floor_times.erase(floor_times.begin());
    double bridge = size_mb / median(bridge_times), floor = size_mb / median(floor_times);
    std::printf("%-10s %14.0f %14.0f %7.2fx %17.2fx\n", (std::to_string(mib) + " MiB").c_str(), bridge, floor,
                bridge / floor, first_ratio);
  }

  // Peak memory while a 90 MiB payload arrives and is saved into a library.
  std::string folder = "/tmp/tessary-bench-bridge-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) return 1;
  auto library = library::Library::open(std::filesystem::path(folder) / "tessary-desktop.db");
  if (!library) return std::fprintf(stderr, "%s\n", library.error().c_str()), 1;
  library.value()->wait_until_ready();
  library::Library* saving = library.value().get();
  BridgeConfig saving_config;
  saving_config.port = 0;
  saving_config.admits = [](std::string_view token) { return token == "bench"; };
  saving_config.import = [saving](std::string buffer, size_t offset) -> std::optional<ImportRefusal> {
    auto saved = saving->save(std::move(buffer), offset, "local-workspace");
    if (saved) return std::nullopt;
    return ImportRefusal{http::kInternalError, saved.error()};
  };
  uint16_t saving_port = start_bridge_server(std::move(saving_config));
  std::string payload = make_payload(90u << 20);
  std::string request = import_request(saving_port, payload);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  long before = status_kb("VmRSS:");
  reset_peak_rss();
  auto start = Clock::now();
  int fd = connect_to(saving_port);
  send_all(fd, request);
  std::string answer = read_all(fd);
  ::close(fd);
  double took = seconds_since(start);
  long after = status_kb("VmRSS:");
  long peak = status_kb("VmHWM:");
  double payload_mb = static_cast<double>(payload.size()) / (1 << 20);
  if (answer.find("{\"ok\":true}") == std::string::npos) {
    std::fprintf(stderr, "save refused: %s\n", answer.substr(0, 300).c_str());
    return 1;
  }
  auto [text, index] = saving->index_bytes();
  std::printf(
      "\n90 MiB payload saved in %.1f s: peak RSS growth %.0f MiB = %.2fx the payload; %.0f MiB kept after "
      "(the index: %.0f MiB of folded text, %.0f MiB besides)\n",
      took, (peak - before) / 1024.0, (peak - before) / 1024.0 / payload_mb, (after - before) / 1024.0,
      text / 1048576.0, index / 1048576.0);
  library.value().reset();
  std::filesystem::remove_all(folder);
  return 0;
}
