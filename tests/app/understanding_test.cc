// Search by meaning in the app with the real model: every frame understood in the background,
// related frames for a query, none for an unrelated one, a picture finding its frame, the
// engine let go when idle and loaded again when asked.
#include "app/understanding.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/images/image_codec.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_model.h"

namespace tessary {
namespace {

using nlohmann::json;
using tessary::testing::read_file;

// Parses the status text afresh on each call, so a loop that calls it sees the background work
// move on.
json status_of(const Understanding& understanding) { return json::parse(understanding.status_json()); }

TEST(Understanding, UnderstandsEveryFrameAndFindsWhatAQueryMeans) {
  std::string why;
  auto model = testing::test_model_folder(&why);
  if (!model) GTEST_SKIP() << "Skipped: " << why;
  // Declared ahead of the library and the Understanding: locals end in reverse order, so the
  // setting, the folder and the library all outlast the Understanding that uses them.
  testing::ScopedEnv named("TESSARY_MODEL_DIR", model->c_str());
  testing::TempDir folder;
  auto thumbnails = std::make_shared<const library::ThumbnailStore>(
      folder.path() / "thumbnails", [](std::string_view bytes) { return compact_thumbnail(bytes); });
  LibraryInUse library(folder.path() / "tessary-desktop.db", "2027-01-04T10:00:00.000Z",
                       ThumbnailKeeping{thumbnails, nullptr, nullptr});

  // Two screens of each kind from the evaluation set, named as designers leave them and with no
  // words of their own, so no exact search finds them: only their pictures tell.
  auto manifest = json::parse(read_file(TESSARY_SOURCE_DIR "/tests/meaning/eval/manifest.json"));
  json frames = json::array();
  std::map<std::string, std::string> kind_of;  // frame name → kind
  std::string sign_in_picture;
  for (const auto& screen : manifest) {
    if (screen["variant"].get<int>() > 1) continue;
    const std::string bytes =
        read_file(TESSARY_SOURCE_DIR "/tests/meaning/eval/screens/" + screen["file"].get<std::string>());
    // The first sign-in screen's bytes are held back as read from disk, for the picture query near
    // the end.
    if (screen["kind"] == "sign-in" && sign_in_picture.empty()) sign_in_picture = bytes;
    auto kept = thumbnails->keep(bytes);
    ASSERT_TRUE(kept) << kept.error();
    // The size is read before the push, so ids run "1:1", "1:2" and on without gaps, even where
    // manifest entries were passed over.
    const std::string id = "1:" + std::to_string(frames.size() + 1);
    // Answers are traced back to a kind by frame name, so names must differ: a second screen of
    // the same name would overwrite the first one's kind.
    kind_of[screen["name"]] = screen["kind"];
    frames.push_back({{"id", id},
                      {"name", screen["name"]},
                      {"type", "FRAME"},
                      {"textContent", ""},
                      {"tags", json::array()},
                      {"figmaUrl", "https://www.figma.com/file/key?node-id=" + id},
                      {"hash", "hash-" + id},
                      {"thumbDataUrl", kept.value()}});
  }
  json payload = {{"file", {{"key", "key"}, {"name", "Untitled"}}},
                  {"pages", {{{"id", "0:1"}, {"name", "Page 1"}, {"frames", frames}}}}};
  // Saved under workspace "w"; the requests below must name the same workspace to see these
  // frames.
  ASSERT_TRUE(library.get().value()->save(payload.dump(), 0, "w"));

  Understanding understanding(library, thumbnails,
                              Understanding::Settings{folder.path(), TESSARY_BINARY_DIR, 2, std::chrono::seconds(1)});
  EXPECT_EQ(status_of(understanding)["state"], "off");
  // A query while the feature is off is an error the caller can tell by its kind, not an empty
  // vector.
  EXPECT_EQ(understanding.text_vector("login").kind(), ErrorKind::kBadInput) << "off until turned on";
  ASSERT_TRUE(understanding.turn_on());
  // An ASSERT, because the searches below mean something only once every frame has been
  // understood. On a timeout the status text shows how far the work got.
  ASSERT_TRUE(understanding.wait_until_understood(std::chrono::minutes(5))) << understanding.status_json();
  auto status = status_of(understanding);
  EXPECT_EQ(status["state"], "ready");
  EXPECT_EQ(status["understood"], frames.size());
  EXPECT_EQ(status["frames"], frames.size());

  // Runs one text query and gives the kinds of its rows in the order received. It uses EXPECT
  // because ASSERT returns without a value, which a lambda returning a list can't do. After a
  // failure it therefore goes on with an empty vector or an empty row list.
  auto related = [&](const std::string& query) {
    library::Library::RelatedRequest request;
    request.workspace_id = "w";
    request.text = query;
    auto vector = understanding.text_vector(query);
    EXPECT_TRUE(vector) << vector.error();
    request.vector = vector ? vector.value() : std::vector<float>{};
    auto answer = library.get().value()->related_json(request);
    EXPECT_TRUE(answer) << answer.error();
    std::vector<std::string> kinds;
    // Copied by value, as the parsed document is a temporary that ends with this line.
    const json rows = json::parse(answer ? answer.value() : "{\"rows\":[]}")["rows"];
    for (const auto& row : rows) kinds.push_back(kind_of[row["name"]]);
    return kinds;
  };
  for (const auto& [query, kind] : std::vector<std::pair<std::string, std::string>>{
           {"login screen", "sign-in"}, {"credit card form", "checkout"}, {"calendar month view", "calendar"}}) {
    auto kinds = related(query);
    // Only the first three rows count. The minimum matters because resize also grows: two kinds
    // resized to 3 would gain an empty string.
    kinds.resize(std::min<size_t>(kinds.size(), 3));
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind), kinds.end()) << query << " finds no " << kind << " first";
  }
  // A failed search would give an empty list too, but the EXPECTs inside the lambda would then
  // fail the test.
  EXPECT_EQ(related("a photo of a dog"), std::vector<std::string>{}) << "an unrelated query shows nothing";

  // A picture finds the frame it is the picture of.
  auto vector = understanding.picture_vector(sign_in_picture);
  ASSERT_TRUE(vector) << vector.error();
  // No text is set here, so the picture's vector is all the search has to go by.
  library::Library::RelatedRequest by_picture;
  by_picture.workspace_id = "w";
  by_picture.vector = vector.value();
  auto answer = library.get().value()->related_json(by_picture);
  ASSERT_TRUE(answer) << answer.error();
  const json found = json::parse(answer.value());
  // Must stop the test when there are no rows: indexing an empty constant JSON array is undefined
  // behaviour.
  ASSERT_FALSE(found["rows"].empty());
  EXPECT_EQ(kind_of[found["rows"][0]["name"]], "sign-in");
  // The kind alone would also accept the other sign-in screen; the high bound asks for a nearly
  // identical picture.
  EXPECT_GT(found["rows"][0]["similarity"].get<double>(), 0.97);

  // Idle, the engine is let go; a query loads it again.
  for (int i = 0; i < 100 && status_of(understanding)["engineLoaded"] == true; ++i) {
    // Polls up to 100 times, 100 ms apart, so for about ten seconds, and leaves early once the
    // engine is gone. The check after the loop decides the result.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(status_of(understanding)["engineLoaded"], false);
  EXPECT_TRUE(understanding.text_vector("settings"));
  EXPECT_EQ(status_of(understanding)["engineLoaded"], true);

  ASSERT_TRUE(understanding.turn_off());
  EXPECT_EQ(status_of(understanding)["state"], "off");
}

}  // namespace
}  // namespace tessary
