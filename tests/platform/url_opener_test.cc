#include "platform/url_opener.h"

#include <gtest/gtest.h>

namespace tessary {
namespace {

struct UrlCase {
  const char* url;
  bool loopback_allowed;
  bool accepted;
};

class OpenableUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(OpenableUrl, OnlySecureWebAddresses) {
  auto checked = check_openable_url(GetParam().url, GetParam().loopback_allowed);
  EXPECT_EQ(checked.ok(), GetParam().accepted) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpenableUrl,
    ::testing::Values(UrlCase{"https://www.figma.com/file/abc?node-id=1-2", false, true},
                      UrlCase{"HTTPS://www.figma.com/", false, true}, UrlCase{"https://", false, false},
                      UrlCase{"http://www.figma.com/", false, false}, UrlCase{"file:///etc/passwd", false, false},
                      UrlCase{"javascript:alert(1)", false, false}, UrlCase{"--help", false, false},
                      UrlCase{"https://a.example/ b", false, false}, UrlCase{"https://a.example/\n", false, false},
                      UrlCase{"http://127.0.0.1:5000/oauth", false, false},
                      UrlCase{"http://127.0.0.1:5000/oauth", true, true},
                      UrlCase{"http://127.0.0.1.evil.example/", true, false}));

TEST(OpenUrl, RefusesBeforeStartingAnything) {
  auto opened = open_url("ftp://example.com/", false);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "Only secure web addresses (https://) can be opened: ftp://example.com/");
}

}  // namespace
}  // namespace tessary
