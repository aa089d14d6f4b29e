#pragma once

// A real HTTP server on 127.0.0.1 standing in for Figma in the figma module's tests, plus a
// temporary HOME so the response cache writes into a folder of the test's own.

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tessary::figma::testing {

struct SeenRequest {
  std::string method;
  std::string target;  // exactly as sent: path and query
  httplib::Headers headers;
  std::string body;

  [[nodiscard]] std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  [[nodiscard]] size_t header_count(const std::string& name) const { return headers.count(name); }
};

class LoopbackServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  LoopbackServer() {
    auto route = [this](const httplib::Request& request, httplib::Response& response) {
      Handler handler;
      {
        std::lock_guard lock(mutex_);
        seen_.push_back({request.method, request.target, request.headers, request.body});
        handler = handler_;
      }
      if (handler) {
        handler(request, response);
      } else {
        response.set_content("{}", "application/json");
      }
    };
    server_.Get(".*", route);
    server_.Post(".*", route);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // The socket already listens; wait for the accept loop so that stop() cannot come first.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopbackServer() {
    server_.stop();
    thread_.join();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  void respond(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  // Every request answered with this status, body and extra headers.
  void respond(int status, std::string body, httplib::Headers headers = {},
               std::string content_type = "application/json") {
    respond([=](const httplib::Request&, httplib::Response& response) {
      response.status = status;
      for (const auto& [name, value] : headers) response.set_header(name, value);
      response.set_content(body, content_type);
    });
  }

  [[nodiscard]] std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  [[nodiscard]] std::vector<SeenRequest> requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  [[nodiscard]] SeenRequest only_request() const {
    auto seen = requests();
    EXPECT_EQ(seen.size(), 1u);
    return seen.empty() ? SeenRequest{} : seen.front();
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<SeenRequest> seen_;  // guarded by mutex_
  Handler handler_;                // guarded by mutex_
};

// Each test gets a fresh server that the Figma API base setting points at, and a fresh HOME.
class FigmaServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    home_ = std::filesystem::temp_directory_path() / ("tessary-figma-test-" + std::to_string(random()));
    std::filesystem::create_directories(home_);
    setenv("HOME", home_.c_str(), 1);
    setenv("TESSARY_FIGMA_API_BASE", server_.base_url().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TESSARY_FIGMA_API_BASE");
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  [[nodiscard]] std::filesystem::path cache_folder() const {
    return home_ / "Library" / "Application Support" / "Tessary" / "figma-api-cache";
  }

  LoopbackServer server_;
  std::filesystem::path home_;
};

}  // namespace tessary::figma::testing
