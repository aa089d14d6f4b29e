/*
 * Starts a Node script as a child process when a FakeFigma is built and stops it when the object
 * goes out of scope. The constructor blocks until the child prints its first line, which is read
 * as the port number, and requests then go to that port on 127.0.0.1. A failed start throws
 * nothing and leaves the port at 0, so a test can check port() before relying on the server. The
 * free functions at the end pick apart the raw answer text that request() returns.
 */
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/raw_client.h"

extern char** environ;

namespace tessary::testing {

// The fake Figma service (tools/fake-figma) as a child process on a free loopback port.
class FakeFigma {
 public:
  FakeFigma(const std::string& client_id, const std::string& client_secret) {
    std::string source = TESSARY_SOURCE_DIR;
    std::string script = source + "/tools/fake-figma/server.mjs";
    // The fixtures beside the checkout, or where TESSARY_FIGMA_FIXTURES says (as the e2e suites read them).
    const char* given = std::getenv("TESSARY_FIGMA_FIXTURES");
    std::string fixtures = given != nullptr && given[0] != '\0' ? given : source + "/../shared/fixtures/figma";
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args = {"node",        script,    "--port",          "0",          "--files", fixtures,
                                     "--client-id", client_id, "--client-secret", client_secret};
    std::vector<char*> argv;
    // argv borrows the buffers of args, so args must stay unchanged until the spawn call returns.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // A failed spawn may leave pid_ unspecified; -1 keeps the destructor from signalling it.
    if (posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent's write end is already closed, so a child that exits without printing gives end
    // of file here, not an endless wait.
    FILE* stream = ::fdopen(out[0], "r");
    char line[64] = {};
    if (stream != nullptr && std::fgets(line, sizeof line, stream) != nullptr)
      port_ = static_cast<uint16_t>(std::atoi(line));
    if (stream != nullptr) std::fclose(stream);
  }
  ~FakeFigma() {
    // kill with -1 would signal every process the user may signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // A copy would stop and reap the same child twice.
  FakeFigma(const FakeFigma&) = delete;
  FakeFigma& operator=(const FakeFigma&) = delete;

  uint16_t port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // One request to the fake; the whole answer.
  std::string request(const std::string& method, const std::string& target, const std::string& body = "") const {
    return RawClient::exchange(port_, method + " " + target +
                                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                                          "application/json\r\nContent-Length: " +
                                          std::to_string(body.size()) + "\r\n\r\n" + body);
  }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

// The body of an HTTP answer.
inline std::string body_of(const std::string& response) {
  size_t at = response.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : response.substr(at + 4);
}

// A header's value in an HTTP answer (name in the letter case sent).
inline std::string header_of(const std::string& response, const std::string& name) {
  // The leading line break stops "Length" from matching inside "Content-Length".
  size_t at = response.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  // The 4 covers the line break before the name and the ": " after it. In "HTTP/1.1 200
  // OK\r\nETag: abc\r\n", at is 15, start is 15 + 4 + 4 = 23, and the next break at 26 gives three
  // characters.
  size_t start = at + name.size() + 4;
  return response.substr(start, response.find("\r\n", start) - start);
}

}  // namespace tessary::testing
