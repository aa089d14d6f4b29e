/*
 * Checks two Base64 encoders against fixed pairs, one using the standard alphabet with padding and
 * the other the URL alphabet without it.
 */
#include "figma/base64.h"

#include <gtest/gtest.h>

namespace tessary::figma {
namespace {

TEST(Base64, StandardAlphabetWithPadding) {
  // RFC 4648 section 10 vectors: padding appears whenever the length is not a multiple of 3.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {"id:secret", "aWQ6c2VjcmV0"},
      {"\xfb\xff", "+/8="},
  };
  // The bytes fb ff split into the 6-bit values 62, 63 and 60, giving "+/8" and one "=" to fill
  // the group of four.
  for (const auto& [plain, encoded] : cases) EXPECT_EQ(base64_encode(plain), encoded) << plain;
}

TEST(Base64, UrlAlphabetWithoutPadding) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"\xfb\xff", "-_8"}, {"\xff\xfe\xfd", "__79"},
  };
  // The same two bytes give "-_8" here, as only values 62 and 63 have different characters.
  for (const auto& [plain, encoded] : cases) EXPECT_EQ(base64url_encode_unpadded(plain), encoded);
}

}  // namespace
}  // namespace tessary::figma
