/*
 * Loads the interface files by path and checks their content, type and size, first for the page
 * and then for each listed asset, and ends with paths that must find nothing.
 */
#include "platform/shell/embedded_assets.h"

#include <gtest/gtest.h>

namespace tessary {
namespace {

TEST(EmbeddedAssets, ServeTheInterfacePageAndItsBundles) {
  auto index = load_embedded_asset("/index.html");
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(index->content_type, "text/html; charset=utf-8");
  EXPECT_NE(index->body.find("<div id=\"root\"></div>"), std::string::npos);
  // The root is another name for the page, and a query or fragment plays no part in the lookup.
  EXPECT_EQ(load_embedded_asset("/")->body, index->body);
  EXPECT_EQ(load_embedded_asset("/index.html?x=1#top")->body, index->body);

  // These show that each sort of file was met at all, which an empty list would otherwise hide.
  bool script = false, style = false, icon = false;
  for (const auto& asset : embedded_assets()) {
    auto loaded = load_embedded_asset(asset.path);
    ASSERT_TRUE(loaded.has_value()) << asset.path;
    EXPECT_EQ(loaded->body.size(), asset.original_size);
    if (asset.path.starts_with("/assets/") && asset.path.ends_with(".js")) {
      script = loaded->content_type == "text/javascript; charset=utf-8";
      // The leading slash is cut off, so both "/assets/a.js" and "./assets/a.js" in the page would
      // match.
      EXPECT_NE(index->body.find(std::string(asset.path.substr(1))), std::string::npos) << "index.html loads it";
    }
    if (asset.path.starts_with("/assets/") && asset.path.ends_with(".css")) style = true;
    if (asset.path == "/tessary-icon.svg") icon = loaded->content_type == "image/svg+xml";
  }
  EXPECT_TRUE(script);
  EXPECT_TRUE(style);
  EXPECT_TRUE(icon);
}

TEST(EmbeddedAssets, UnknownPathsAreNotFound) {
  EXPECT_FALSE(load_embedded_asset("/missing.js").has_value());
  EXPECT_FALSE(load_embedded_asset("/assets/").has_value());
  EXPECT_FALSE(load_embedded_asset("/../index.html").has_value());
}

}  // namespace
}  // namespace tessary
