/*
 * Checks that status_text gives the code, a blank and the reason phrase, or a fixed placeholder
 * when it has no phrase for the code.
 */
#include "figma/status_text.h"

#include <gtest/gtest.h>

namespace tessary::figma {
namespace {

TEST(StatusText, CodeBlankAndReasonPhrase) {
  const std::pair<long, const char*> cases[] = {
      {200, "200 OK"},
      {201, "201 Created"},
      {204, "204 No Content"},
      {301, "301 Moved Permanently"},
      {400, "400 Bad Request"},
      {401, "401 Unauthorized"},
      {403, "403 Forbidden"},
      {404, "404 Not Found"},
      {408, "408 Request Timeout"},
      {413, "413 Content Too Large"},
      {429, "429 Too Many Requests"},
      {500, "500 Internal Server Error"},
      {502, "502 Bad Gateway"},
      {503, "503 Service Unavailable"},
      {504, "504 Gateway Timeout"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(status_text(code), text) << code;
}

TEST(StatusText, UnregisteredCodesSayUnknown) {
  for (long code : {299L, 306L, 418L, 420L, 499L, 530L, 599L}) {
    EXPECT_EQ(status_text(code), std::to_string(code) + " <unknown status code>");
  }
}

}  // namespace
}  // namespace tessary::figma
