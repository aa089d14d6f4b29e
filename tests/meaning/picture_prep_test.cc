#include "meaning/picture_prep.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/secrets.h"
#include "platform/images/image_codec.h"
#include "tests/support/read_file.h"

namespace tessary::meaning {
namespace {

using tessary::testing::read_file;

// Every reference picture (screens of each device, and pictures that are enlarged, left as
// they are, thin or tiny) is prepared to the very bytes the model's own processor gives it.
TEST(PicturePrep, GivesTheProcessorsBytesForEveryReferencePicture) {
  auto reference = nlohmann::json::parse(read_file(TESSARY_SOURCE_DIR "/tests/meaning/reference/reference.json"));
  ASSERT_GE(reference["pictures"].size(), 20u);
  for (const auto& picture : reference["pictures"]) {
    const std::string file = picture["file"];
    auto decoded = decode_rgb(read_file(std::string(TESSARY_SOURCE_DIR) + "/" + file));
    ASSERT_TRUE(decoded) << file << ": " << decoded.error();
    EXPECT_EQ(decoded.value().width, picture["size"][0]) << file;
    EXPECT_EQ(decoded.value().height, picture["size"][1]) << file;
    auto prepared =
        resize_for_model({decoded.value().width, decoded.value().height, decoded.value().pixels.data()}, 224);
    ASSERT_EQ(prepared.size(), 224u * 224u * 3u) << file;
    EXPECT_EQ(sha256_hex(std::string_view(reinterpret_cast<const char*>(prepared.data()), prepared.size())),
              picture["prepared_sha256"].get<std::string>())
        << file;
  }
}

}  // namespace
}  // namespace tessary::meaning
