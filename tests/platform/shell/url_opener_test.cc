/*
 * Checks which addresses may be handed to the user's browser and which the window itself may go
 * to, and then what environment that browser gets. For the last part a shell script named in
 * BROWSER plays the browser and writes down its environment and address, which the test waits for
 * and reads.
 */
#include "platform/shell/url_opener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/shell/webkit_environment.h"
#include "tests/support/temp_dir.h"

namespace tessary {
namespace {

struct UrlCase {
  const char* url;
  // Allows plain http for the machine's own address; the table tries the same address both ways.
  bool loopback_allowed;
  bool accepted;
};

class OpenableUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(OpenableUrl, OnlySecureWebAddresses) {
  auto checked = check_openable_url(GetParam().url, GetParam().loopback_allowed);
  EXPECT_EQ(checked.ok(), GetParam().accepted) << GetParam().url;
}

// The window goes nowhere but the application's own page: not to a dropped link or file.
TEST(AppNavigation, OnlyTheApplicationsOwnPage) {
  for (const char* uri : {"tessary://app/index.html", "tessary://app/index.html#files", "about:blank"}) {
    EXPECT_TRUE(is_app_navigation(uri)) << uri;
  }
  for (const char* uri :
       {"https://www.figma.com/design/K1/Checkout", "file:///tmp/shot.png", "tessary://app", "tessary://apps/x",
        "TESSARY://app/index.html", "about:blank#x", "data:text/html,<p>x</p>", ""}) {
    EXPECT_FALSE(is_app_navigation(uri)) << uri;
  }
}

// The loopback host has to match as a whole: "127.0.0.1.evil.example" begins with it and is
// refused even with loopback allowed. "--help" is no address and could be taken for an option by a
// program that is given it.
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

// The app sets WebKit's painting for its own web processes; the browser it starts for the user
// must not inherit that, but keeps whatever the user had set.
TEST(OpenUrl, TheBrowserGetsTheUsersEnvironmentWithoutTheAppsWebKitSetting) {
  struct Case {
    const char* name;
    const char* gpu_painting;  // TESSARY_GPU_PAINTING, or unset
    const char* user_value;    // WEBKIT_SKIA_ENABLE_CPU_RENDERING as the user set it, or unset
    const char* app_value;     // what the app's own processes then see
    const char* browser_line;  // the variable's line in the browser's environment, or none
  };
  // In the first row the app gives itself "1", but the browser must see no such line. In the last
  // row the user's "0" holds for both.
  const Case cases[] = {
      {"nothing set", nullptr, nullptr, "1", nullptr},
      {"GPU painting asked for", "1", nullptr, nullptr, nullptr},
      {"the user's own value", nullptr, "0", "0", "WEBKIT_SKIA_ENABLE_CPU_RENDERING=0"},
  };
  testing::TempDir dir;
  const auto browser = dir.path() / "browser";
  // The script writes to a .tmp file beside itself and renames it when done, so the test cannot
  // read a half-written .env file.
  std::ofstream(browser)
      << "#!/bin/sh\nenv > \"$0.tmp\" && echo \"url=$1\" >> \"$0.tmp\" && mv \"$0.tmp\" \"$0.env\"\n";
  ::chmod(browser.c_str(), 0755);
  testing::ScopedEnv browser_env("BROWSER", browser.c_str());
  for (const Case& c : cases) {
    // Otherwise the wait below would end at once with the result of the case before.
    std::filesystem::remove(browser.string() + ".env");
    testing::ScopedEnv painting("TESSARY_GPU_PAINTING", c.gpu_painting);
    testing::ScopedEnv webkit("WEBKIT_SKIA_ENABLE_CPU_RENDERING", c.user_value);
    // Works from the two variables just set, so it has to come after them and before the browser
    // starts.
    prepare_webkit_environment();
    const char* seen = std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
    EXPECT_STREQ(seen, c.app_value) << c.name;

    ASSERT_TRUE(open_url("https://example.com/a?b=1", false).ok()) << c.name;
    std::string environment;
    // open_url does not hand back the script's output, so the file is polled: 500 tries, 10
    // milliseconds apart, give it about five seconds.
    for (int tries = 0; tries < 500 && environment.empty(); ++tries) {
      std::ifstream in(browser.string() + ".env");
      if (in) {
        std::stringstream text;
        text << in.rdbuf();
        environment = text.str();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    ASSERT_NE(environment.find("url=https://example.com/a?b=1\n"), std::string::npos) << c.name << ": " << environment;
    // The line break in front keeps a longer name with the same ending from matching. The second
    // search covers the variable standing on the very first line, where no break comes before it.
    bool has_line = environment.find("\nWEBKIT_SKIA_ENABLE_CPU_RENDERING=") != std::string::npos ||
                    environment.rfind("WEBKIT_SKIA_ENABLE_CPU_RENDERING=", 0) == 0;
    EXPECT_EQ(has_line, c.browser_line != nullptr) << c.name << ": " << environment;
    if (c.browser_line != nullptr) {
      // The line break at the end keeps "0" from matching a longer value such as "01".
      EXPECT_NE(environment.find(std::string(c.browser_line) + "\n"), std::string::npos) << c.name;
    }
  }
  // Leave the process as the other tests found it.
  testing::ScopedEnv painting("TESSARY_GPU_PAINTING", "1");
  // As in the second row of the table, asking for GPU painting means that the app adds no WebKit
  // setting of its own.
  prepare_webkit_environment();
}

}  // namespace
}  // namespace tessary
