#include "figma/url_encoding.h"

#include <gtest/gtest.h>

namespace tessary::figma {
namespace {

TEST(UrlEncoding, FormEncodingOfValues) {
  const std::pair<const char*, const char*> cases[] = {
      {"1:2,3:4", "1%3A2%2C3%3A4"},
      {"a b", "a+b"},
      {"a+b/c=d", "a%2Bb%2Fc%3Dd"},
      {"http://127.0.0.1:8787/api/auth/figma/callback",
       "http%3A%2F%2F127.0.0.1%3A8787%2Fapi%2Fauth%2Ffigma%2Fcallback"},
      {"*-._~", "*-._%7E"},
      {"\xc3\xa9", "%C3%A9"},
      {"", ""},
  };
  for (const auto& [plain, encoded] : cases) EXPECT_EQ(form_urlencode(plain), encoded) << plain;
}

TEST(UrlEncoding, FormKeepsFieldOrder) {
  EXPECT_EQ(form_urlencode({{"ids", "1:2"}, {"depth", "1"}}), "ids=1%3A2&depth=1");
  EXPECT_EQ(form_urlencode({{"ids", ""}, {"depth", "0"}}), "ids=&depth=0");
}

TEST(UrlEncoding, PathSegmentsCannotLeaveTheirResource) {
  const std::pair<const char*, const char*> cases[] = {
      {"AbC123xyz", "AbC123xyz"},
      {"1234567890", "1234567890"},
      {"key-with_dots.v2", "key-with_dots.v2"},
      {"a/b", "a%2Fb"},
      {"k?depth=1", "k%3Fdepth=1"},
      {"k#frag", "k%23frag"},
      {"50%", "50%25"},
      {"a b", "a%20b"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"\xc3\xa9", "%C3%A9"},
  };
  for (const auto& [plain, encoded] : cases) EXPECT_EQ(encode_path_segment(plain), encoded) << plain;
}

TEST(UrlEncoding, QueryTextKeepsNodeIdListsReadable) {
  const std::pair<const char*, const char*> cases[] = {
      {"1:2,3:4", "1:2,3:4"}, {"I5:6;7:8", "I5:6;7:8"}, {"1:2&scale=4", "1:2%26scale%3D4"},
      {"1:2#x", "1:2%23x"},   {"a b+c", "a%20b%2Bc"},   {"%3A", "%253A"},
  };
  for (const auto& [plain, encoded] : cases) EXPECT_EQ(encode_query_text(plain), encoded) << plain;
}

}  // namespace
}  // namespace tessary::figma
