#include "loopback/auth_service.h"

#include "loopback/http.h"
#include "loopback/listener.h"

namespace tessary {
namespace {
constexpr std::string_view kHealthBody = R"({"ok":true,"service":"tessary-desktop-auth"})";
}  // namespace

std::string auth_response(std::string_view request_text) {
  auto tokens = http::split_tokens(http::first_line(request_text));
  std::string method = tokens.size() > 0 ? tokens[0] : std::string();
  std::string target = tokens.size() > 1 ? tokens[1] : std::string();
  if (method == "OPTIONS") return http::preflight_response();
  if (target == "/health") return http::json_response(http::kOk, kHealthBody);
  return http::json_response(http::kNotFound, http::kNotFoundBody);
}

void handle_auth_connection(int fd) {
  auto read = http::read_single(fd);
  if (read.error) {
    http::write_http_response(fd, http::kInternalError, http::json_error_body(*read.error));
    return;
  }
  http::write_all(fd, auth_response(read.text));
}

uint16_t start_auth_server(uint16_t port) {
  ListenerConfig config;
  config.port = port;
  config.bind_failure_line = "Tessary auth server could not bind to 127.0.0.1:8787";
  return start_listener(std::move(config), handle_auth_connection);
}

}  // namespace tessary
