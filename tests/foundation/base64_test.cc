#include "foundation/base64.h"

#include <gtest/gtest.h>

namespace tessary {
namespace {

TEST(Base64, StandardAlphabetWithPadding) {
  // RFC 4648 section 10 vectors: padding appears whenever the length is not a multiple of 3.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"id:secret", "aWQ6c2VjcmV0"},
      {"\xfb\xff", "+/8="},
  };
  for (const auto& [plain, encoded] : cases) EXPECT_EQ(base64_encode(plain), encoded) << plain;
}

TEST(Base64, UrlAlphabetWithoutPadding) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"\xfb\xff", "-_8"}, {"\xff\xfe\xfd", "__79"},
  };
  for (const auto& [plain, encoded] : cases) EXPECT_EQ(base64url_encode_unpadded(plain), encoded);
}

TEST(Base64, DecodesWhatItEncodesAndRefusesTheRest) {
  for (std::string plain : {"", "f", "fo", "foo", "foob", "fooba", "\xfb\xff\x00\x01"}) {
    EXPECT_EQ(base64_decode(base64_encode(plain)), plain);
  }
  EXPECT_EQ(base64_decode("Zm9vYg"), "foob");  // unpadded
  for (const char* bad : {"Zm9v!", "Zg=x", "Z===", "-_8=", "Zm9vY"}) EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace tessary
