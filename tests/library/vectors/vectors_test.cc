/*
 * Checks how frames of saved files get vectors and how those vectors answer searches, first
 * through the library and then on the index alone. The library tests save a payload, ask which
 * frames are left to understand, hand back made-up vectors and read the related frames as JSON.
 * Each frame's vectors point along axes taken from the number in its id, so expected similarities
 * can be worked out by hand. Saving has to come before understanding, and understanding before a
 * search has anything to find.
 */
#include "library/store/vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "library/store/ids.h"
#include "library/vectors/vector_index.h"
#include "tests/library/library_fixture.h"

namespace tessary::library {
namespace {

using testing::frame;
using testing::kFirst;
using testing::kSecond;
using testing::kWorkspace;
using testing::page;
using testing::payload;

constexpr char kModel[] = "google/siglip-base-patch16-224@7fd15f0";

// A unit vector pointing mostly along one axis, with a little of a second.
std::vector<float> along(size_t axis, size_t other = 767, float mix = 0.2f) {
  std::vector<float> v(768, 0.0f);
  v[axis] = 1.0f;
  // The length below treats the two parts as separate axes, so it is right only when other differs
  // from axis. The default mix gives a length of sqrt(1.04), so the parts become about 0.98 and
  // 0.196, and two default vectors on different axes still score about 0.04 through axis 767.
  v[other] += mix;
  float length = std::sqrt(1.0f + mix * mix);
  for (float& x : v) x /= length;
  return v;
}

// A kept picture's address, named by a hash as the store names them.
std::string kept(const std::string& name) {
  std::string hash;
  // Each character picks the hex digit of its code modulo 16: "a2" gives 97 % 16 = 1 and 50 % 16 =
  // 2, so the hash is "12" padded with 'a' to 32 characters. Names can collide ("a" and "1" both
  // give 1), so names meant to differ must differ in these digits.
  for (char c : name) hash += "0123456789abcdef"[static_cast<unsigned char>(c) % 16];
  hash.resize(32, 'a');
  return "tessary://app/thumbnails/" + hash + ".jpg";
}

// The vector is for nearness, the words for leaving out frames that match them exactly. Without a
// file id the search covers the whole workspace.
Library::RelatedRequest by_text(std::string text, std::vector<float> vector, std::optional<std::string> file = {},
                                std::string workspace = kWorkspace) {
  Library::RelatedRequest request;
  request.workspace_id = std::move(workspace);
  request.file_id = std::move(file);
  request.text = std::move(text);
  request.vector = std::move(vector);
  return request;
}

// Leaves both text and like_frame unset, which sets a picture search apart from the other two
// kinds.
Library::RelatedRequest by_picture(std::vector<float> vector) {
  Library::RelatedRequest request;
  request.workspace_id = kWorkspace;
  request.vector = std::move(vector);
  return request;
}

// Carries no vector: the named frame is itself the query, so the answer rests on the vectors kept
// for it.
Library::RelatedRequest like(std::string frame_id) {
  Library::RelatedRequest request;
  request.workspace_id = kWorkspace;
  request.like_frame = std::move(frame_id);
  return request;
}

// A text vector is made for every frame, a picture vector only for one with a kept picture;
// otherwise the picture fields keep their defaults. The sources go back as they were handed out
// with the frame.
FrameUnderstanding understanding(const FrameToUnderstand& frame, const std::vector<float>& picture,
                                 const std::vector<float>& text) {
  FrameUnderstanding made;
  made.frame_id = frame.frame_id;
  made.text_source = frame.text_source;
  made.text = quantize(text.data(), text.size());
  if (!frame.picture.empty()) {
    made.picture_source = frame.picture_source;
    made.picture = quantize(picture.data(), picture.size());
  }
  return made;
}

class Meaning : public testing::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test here runs without a
    // model named.
    ASSERT_TRUE(library().use_meaning_model(kModel));
  }

  std::vector<FrameToUnderstand> left() {
    auto frames = library().frames_to_understand(0, 100);
    EXPECT_TRUE(frames) << frames.error();
    // EXPECT lets the test go on after an error, so an empty list stands in for the value that
    // isn't there.
    return frames ? frames.value() : std::vector<FrameToUnderstand>{};
  }

  // Understands every frame left: frame "1:<n>" gets pictures along axis n and texts along n+100.
  void understand_all() {
    std::vector<FrameUnderstanding> made;
    for (const auto& f : left()) {
      // The number after the last colon picks the axes: "file-workspace-42-key-1:2" gives 2, so
      // its picture lies along axis 2 and its text along 102. Numbers under 100 keep pictures and
      // texts on separate axes; stoul throws if no number follows the colon.
      size_t n = std::stoul(f.frame_id.substr(f.frame_id.rfind(':') + 1));
      made.push_back(understanding(f, along(n), along(n + 100)));
    }
    ASSERT_TRUE(library().keep_understanding(made));
  }

  testing::json related(const Library::RelatedRequest& request) {
    auto answer = library().related_json(request);
    EXPECT_TRUE(answer) << answer.error();
    return answer ? testing::json::parse(answer.value()) : testing::json();
  }

  // Keeps the order of the rows, so comparing the result with a list checks the ranking too.
  static std::vector<std::string> names(const testing::json& answer) {
    std::vector<std::string> out;
    for (const auto& row : answer["rows"]) out.push_back(row["name"]);
    return out;
  }
};

// What is left to understand follows the frames: new ones, a changed picture or text, and
// nothing of one whose row went; frames without a kept picture get a text vector only.
TEST_F(Meaning, WhatIsLeftToUnderstandFollowsTheFrames) {
  saved(kFirst, payload("key", {page("0:1", {frame("1:1", {{"thumbDataUrl", kept("a")}}),
                                             frame("1:2", {{"thumbDataUrl", kept("b")}}), frame("1:3")})}));
  auto first = left();
  // Fatal, because the lines below index into the list.
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].picture, kept("a"));
  EXPECT_EQ(first[2].picture, "");
  EXPECT_NE(first[0].text.find("Frame 1:1\nText of 1:1"), std::string::npos) << first[0].text;
  understand_all();
  EXPECT_TRUE(left().empty());
  EXPECT_EQ(library().understood_count().value().understood, 3u);

  // A new picture, new text, a newly kept picture: those frames are understood again.
  saved(kSecond, payload("key", {page("0:1", {frame("1:1", {{"thumbDataUrl", kept("a2")}}),
                                              frame("1:2", {{"thumbDataUrl", kept("b")}, {"hash", "changed"}}),
                                              frame("1:3", {{"thumbDataUrl", kept("c")}})})}));
  std::vector<std::string> again;
  // Frame 1:2 keeps its picture address and differs only in the hash field, which alone must bring
  // it back.
  for (const auto& f : left()) again.push_back(f.frame_id);
  EXPECT_EQ(again, (std::vector<std::string>{"file-workspace-42-key-1:1", "file-workspace-42-key-1:2",
                                             "file-workspace-42-key-1:3"}));
  understand_all();
  // A deleted page takes its frames' vectors along.
  ASSERT_TRUE(library().delete_page("file-workspace-42-key-0:1"));
  EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM frame_vectors")[0]["n"], 0);
  // Vectors of another model go when that model is named.
  saved(kSecond, payload("key", {page("0:1", {frame("1:1")})}));
  understand_all();
  ASSERT_TRUE(library().use_meaning_model("another/model@1"));
  EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM frame_vectors")[0]["n"], 0);
  // The frame outlives its vectors, so it is listed again for the new model.
  EXPECT_EQ(left().size(), 1u);
}

// A text finds the frames whose pictures are near it, nearest first, leaving out those its
// exact search already lists and those past the cut-off; a picture finds pictures; a frame
// finds the frames most like it; scope and removals hold.
TEST_F(Meaning, RelatedFramesByTextPictureAndFrame) {
  auto with_picture = [](const char* id, const char* name, const char* text) {
    return frame(id, {{"name", name}, {"textContent", text}, {"thumbDataUrl", kept(id)}});
  };
  saved(
      kFirst,
      payload("key",
              {page("0:1", {with_picture("1:1", "Checkout", "pay now"), with_picture("1:2", "Frame 12", "card number"),
                            with_picture("1:3", "Frame 13", "hello"), with_picture("1:4", "Frame 14", "chart")})}));
  saved(kFirst, payload("other", {page("0:1", {with_picture("1:5", "Frame 15", "card")})}));
  understand_all();
  // Naming the same model again has to keep the vectors, where naming another one drops them.
  ASSERT_TRUE(library().use_meaning_model(kModel));  // a restart reads the vectors back
  // The query is near frame 1:2's picture, nearer 1:1's, far from the others.
  std::vector<float> query(768, 0.0f);
  // Once scaled, the query scores about 0.30 against the picture of 1:1, 0.20 against 1:2, 0.10
  // against 1:5 and 0 against 1:3 and 1:4. Axis 300, which no frame uses, only fills up the
  // length.
  query[1] = 0.3f;
  query[2] = 0.2f;
  query[5] = 0.1f;
  query[300] = 0.92f;
  float length = 0;
  for (float x : query) length += x * x;
  for (float& x : query) x /= std::sqrt(length);

  auto text = related(by_text("Checkout", query));
  EXPECT_EQ(names(text), (std::vector<std::string>{"Frame 12", "Frame 15"})) << "Checkout itself is listed already";
  ASSERT_EQ(text["rows"].size(), 2u);
  EXPECT_GT(text["rows"][0]["similarity"].get<double>(), text["rows"][1]["similarity"].get<double>());
  // These words match no name, so Checkout now comes first; Frame 15 belongs to the other file and
  // drops out.
  EXPECT_EQ(names(related(by_text("nothing exact", query, "file-workspace-42-key"))),
            (std::vector<std::string>{"Checkout", "Frame 12"}));
  EXPECT_EQ(names(related(by_text("x", query, std::nullopt, "elsewhere"))), std::vector<std::string>{});

  // The query scores about 0.88 against the picture of 1:4 and 0.44 against 1:3. Only the first
  // may come back, so the picture cut-off is far stricter than the one for text, which keeps 0.10.
  EXPECT_EQ(names(related(by_picture(along(4, 3, 0.5f)))), (std::vector<std::string>{"Frame 14"}));

  // The other frames share only axis 767 with this one, a score of about 0.04, yet all four are
  // expected, including the one from the other file.
  auto alike = names(related(like("file-workspace-42-key-1:2")));
  EXPECT_EQ(alike.size(), 4u) << "every other frame, most alike first";
  EXPECT_EQ(std::find(alike.begin(), alike.end(), "Frame 12"), alike.end());
  EXPECT_EQ(related(like("no such frame"))["rows"].size(), 0u);

  ASSERT_TRUE(library().delete_file("file-workspace-42-other"));
  EXPECT_EQ(names(related(by_text("nothing exact", query))), (std::vector<std::string>{"Checkout", "Frame 12"}));
}

TEST(DefaultNames, ANameFigmaGaveSaysNothing) {
  for (const char* name : {"Frame", "Frame 12", "Frame12", "Group 3", "Component 1", "Section 2"}) {
    EXPECT_TRUE(is_default_name(name)) << name;
  }
  // Near misses: words after the number, a plural, lower case. An empty name does not count as a
  // default one either.
  for (const char* name : {"Checkout", "Frame 12 — pay", "Frames 2", "Login", "", "frame 1"}) {
    EXPECT_FALSE(is_default_name(name)) << name;
  }
}

TEST(VectorIndex, KeepsAFrameInAboutOneKilobyteAndForgetsByScope) {
  VectorIndex index;
  auto text = quantize(along(1).data(), 768);
  auto picture = quantize(along(2).data(), 768);
  // Makes four files of 250 frames. The page follows i % 2 and the file i % 4, so file-w-k1 and
  // file-w-k3 both lie wholly on a page called page-1.
  for (int i = 0; i < 1000; ++i) {
    StoredFrameVectors frame{"file-w-k-1:" + std::to_string(i),
                             "file-w-k" + std::to_string(i % 4),
                             "page-" + std::to_string(i % 2),
                             "w",
                             text,
                             picture};
    index.put(frame);
  }
  EXPECT_EQ(index.size(), 1000u);
  index.shrink();
  // Two vectors of 768 one-byte numbers would take 1536 bytes, so the bound holds only if the
  // index keeps them in a shorter form.
  EXPECT_LE(index.vector_bytes() / 1000.0, 1024.0);
  EXPECT_LE(index.bytes() / 1000.0, 1200.0) << "vectors and their place, with the frame's id";
  // Only 250 frames may go: those of file-w-k3 have the same page id and must stay, so a page
  // counts only together with its file.
  index.forget({IndexScope::Kind::kPages, "file-w-k1", {"page-1"}});
  EXPECT_EQ(index.size(), 750u);
  index.forget({IndexScope::Kind::kFile, "file-w-k0", {}});
  EXPECT_EQ(index.size(), 500u);
  index.forget({IndexScope::Kind::kWorkspace, "w", {}});
  EXPECT_EQ(index.size(), 0u);
}

TEST(VectorIndex, APassSplitBetweenTwoThreadsFindsWhatOnePassFinds) {
  std::mt19937 random(3);
  std::normal_distribution<float> normal;
  auto unit = [&] {
    std::vector<float> v(768);
    float length = 0;
    for (float& x : v) {
      x = normal(random);
      length += x * x;
    }
    for (float& x : v) x /= std::sqrt(length);
    return v;
  };
  VectorIndex one, two(768, 2);
  std::vector<uint64_t> listed;
  for (int i = 0; i < 300; ++i) {
    const std::string id = "file-w-k-1:" + std::to_string(i);
    StoredFrameVectors frame{id, "file-w-k", "page", "w", quantize(unit().data(), 768), quantize(unit().data(), 768)};
    one.put(frame);
    two.put(frame);
    // Every seventh id, 43 of the 300, plays a frame that the exact search has already listed.
    if (i % 7 == 0) listed.push_back(node_row_hash(id));
  }
  // The binary_search below needs sorted hashes. The scope holds a bare pointer to this vector, so
  // it must stay alive and unchanged through both searches.
  std::sort(listed.begin(), listed.end());
  const auto query = unit();
  VectorScope scope{"w", std::nullopt, &listed};
  auto ids = [](const VectorIndex& index, const std::vector<VectorHit>& hits) {
    std::vector<std::string> out;
    for (const auto& hit : hits) out.push_back(index.frame_id(hit.slot));
    return out;
  };
  const auto alone = one.related_to_text(query.data(), scope, 20);
  const auto split = two.related_to_text(query.data(), scope, 20);
  // Two empty answers would agree and prove nothing.
  ASSERT_FALSE(alone.empty());
  EXPECT_EQ(ids(one, alone), ids(two, split));
  for (const auto& id : ids(one, alone)) {
    EXPECT_FALSE(std::binary_search(listed.begin(), listed.end(), node_row_hash(id))) << id << " is listed already";
  }
}

TEST(VectorIndex, TheIntegerDotProductIsExact) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> value(-127, 127);
  // 0 covers empty input, and 31, 32 and 33 lie around a block of 32. The largest possible sum,
  // 768 * 127 * 127 = 12387072, fits easily in an int32_t.
  for (size_t count : {0, 1, 7, 31, 32, 33, 244, 768}) {
    std::vector<int8_t> a(count), b(count);
    int32_t expected = 0;
    for (size_t i = 0; i < count; ++i) {
      a[i] = static_cast<int8_t>(value(random));
      b[i] = static_cast<int8_t>(value(random));
      expected += a[i] * b[i];
    }
    EXPECT_EQ(dot_int8(a.data(), b.data(), count), expected) << count;
  }
}

}  // namespace
}  // namespace tessary::library
