/*
 * Checks which links count as Figma's own web pages and which as sources of its pictures, running
 * each table row as a separate test against both questions.
 */
#include "figma/figma_hosts.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace tessary::figma {
namespace {

// The two answers are kept apart because the storage host serves pictures but is no web page; in
// this table a web link is also an image link.
struct LinkCase {
  const char* link;
  bool web;
  bool image;
};

class FigmaHosts : public ::testing::TestWithParam<LinkCase> {};

TEST_P(FigmaHosts, NameOnlyFigmasOwnAddresses) {
  // With this setting, links under the local address count for pictures, though never as web
  // links. A whole port must match: 40100 begins with 4010 and is still refused.
  testing::ScopedEnv api("TESSARY_FIGMA_API_BASE", "http://127.0.0.1:4010");
  EXPECT_EQ(is_figma_web_link(GetParam().link), GetParam().web) << GetParam().link;
  EXPECT_EQ(is_figma_image_link(GetParam().link), GetParam().image) << GetParam().link;
}

// The host is compared without regard to case. In the "@" row the real host is what follows the
// sign.
INSTANTIATE_TEST_SUITE_P(
    Table, FigmaHosts,
    ::testing::Values(
        LinkCase{"https://www.figma.com/file/K?node-id=1-2", true, true},
        LinkCase{"https://figma.com/design/K", true, true}, LinkCase{"HTTPS://WWW.FIGMA.COM/file/K", true, true},
        LinkCase{"https://s3-alpha-sig.figma.com/img/ab/cd", true, true},
        LinkCase{"https://figma-alpha-api.s3.us-west-2.amazonaws.com/images/x.png", false, true},
        LinkCase{"https://www.figma.com", true, true}, LinkCase{"https://phish.example/figma", false, false},
        LinkCase{"https://www.figma.com.phish.example/file/K", false, false},
        LinkCase{"https://www.figma.com@phish.example/file/K", false, false},
        LinkCase{"https://www.figma.com:8443/file/K", false, false},
        LinkCase{"https://notfigma.com/file/K", false, false}, LinkCase{"http://www.figma.com/file/K", false, false},
        LinkCase{"https://other.s3.us-west-2.amazonaws.com/images/x.png", false, false},
        LinkCase{"http://127.0.0.1:4010/render/1.png", false, true}, LinkCase{"http://127.0.0.1:4010", false, false},
        LinkCase{"http://127.0.0.1:40100/render/1.png", false, false}, LinkCase{"javascript:alert(1)", false, false},
        LinkCase{"", false, false}));

}  // namespace
}  // namespace tessary::figma
