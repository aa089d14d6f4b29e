// The native engine against the model's own Python processor and model: the same token ids, and
// vectors of texts and pictures within a cosine of 0.999 (reference.json, made once by
// tools/meaning-reference/make_reference.py).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "foundation/base64.h"
#include "meaning/engine_loader.h"
#include "meaning/engine_process.h"
#include "meaning/picture_prep.h"
#include "platform/images/image_codec.h"
#include "tests/support/read_file.h"
#include "tests/support/test_model.h"

namespace tessary::meaning {
namespace {

using tessary::testing::read_file;

// Reads base64 text as raw four-byte floats in the machine's own byte order; eight bytes give two
// floats, and bytes left over are dropped. Text that does not decode gives an empty vector, whose
// cosine is not a number and so fails the comparison.
std::vector<float> vector_of(const nlohmann::json& encoded) {
  auto bytes = base64_decode(encoded.get<std::string>());
  std::vector<float> out(bytes ? bytes->size() / 4 : 0);
  if (bytes) std::memcpy(out.data(), bytes->data(), out.size() * 4);
  return out;
}

// The length of b sets the count, so a must point to at least that many floats. Dividing by both
// lengths means that neither vector has to be normalised.
double cosine(const float* a, const std::vector<float>& b) {
  double dot = 0, na = 0, nb = 0;
  for (size_t i = 0; i < b.size(); ++i) {
    dot += a[i] * b[i];
    na += a[i] * a[i];
    nb += b[i] * b[i];
  }
  return dot / std::sqrt(na * nb);
}

class Engine : public ::testing::Test {
 protected:
  // Loads the model once for all tests of the suite. A model that is not there is a reason to
  // skip, while one that is there and does not load is a failure.
  static void SetUpTestSuite() {
    std::string why;
    auto folder = tessary::testing::test_model_folder(&why);
    if (!folder) {
      skipped_ = why;
      return;
    }
    auto loaded = MeaningEngine::load(TESSARY_BINARY_DIR, *folder, 2);
    ASSERT_TRUE(loaded) << loaded.error();
    engine_ = std::move(loaded.value());
    folder_ = *folder;
    reference_ = nlohmann::json::parse(read_file(TESSARY_SOURCE_DIR "/tests/meaning/reference/reference.json"));
  }
  static void TearDownTestSuite() { engine_.reset(); }
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so no test uses the engine when there is
    // none.
    if (!skipped_.empty()) GTEST_SKIP() << "Skipped: " << skipped_;
  }

  static inline std::unique_ptr<MeaningEngine> engine_;
  static inline nlohmann::json reference_;
  static inline std::string skipped_;
  // Kept so that the process test can start its own engines on the same model.
  static inline std::filesystem::path folder_;
};

TEST_F(Engine, GivesTheTokenIdsOfTheModelsOwnTokenizer) {
  // Without a lower bound, an empty reference would let the loop pass with nothing compared.
  ASSERT_GE(reference_["texts"].size(), 20u);
  for (const auto& text : reference_["texts"]) {
    auto ids = engine_->token_ids(text["text"].get<std::string>());
    ASSERT_TRUE(ids) << ids.error();
    EXPECT_EQ(ids.value(), text["ids"].get<std::vector<int64_t>>()) << text["text"];
  }
}

TEST_F(Engine, TextVectorsAgreeWithTheModelsOwn) {
  std::vector<std::string> texts;
  for (const auto& text : reference_["texts"]) texts.push_back(text["text"]);
  auto vectors = engine_->embed_texts(texts);
  ASSERT_TRUE(vectors) << vectors.error();
  // The vectors come back in one flat array, and text i starts at i * width: with a width of 4,
  // text 2 starts at 8.
  const size_t width = static_cast<size_t>(engine_->dimensions());
  ASSERT_EQ(vectors.value().size(), texts.size() * width);
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_GE(cosine(&vectors.value()[i * width], vector_of(reference_["texts"][i]["vector"])), 0.999) << texts[i];
  }
}

TEST_F(Engine, PictureVectorsAgreeWithTheModelsOwn) {
  const auto& pictures = reference_["pictures"];
  ASSERT_GE(pictures.size(), 20u);
  const int side = engine_->picture_side();
  // All pictures lie one after another in this buffer, each side * side * 3 bytes long. A side of
  // 224 makes 150,528 bytes a picture.
  std::vector<uint8_t> prepared;
  for (const auto& picture : pictures) {
    auto decoded = decode_rgb(read_file(std::string(TESSARY_SOURCE_DIR) + "/" + picture["file"].get<std::string>()));
    ASSERT_TRUE(decoded) << decoded.error();
    auto bytes = resize_for_model({decoded.value().width, decoded.value().height, decoded.value().pixels.data()}, side);
    prepared.insert(prepared.end(), bytes.begin(), bytes.end());
  }
  auto vectors = engine_->embed_pictures(prepared, pictures.size());
  ASSERT_TRUE(vectors) << vectors.error();
  const size_t width = static_cast<size_t>(engine_->dimensions());
  for (size_t i = 0; i < pictures.size(); ++i) {
    EXPECT_GE(cosine(&vectors.value()[i * width], vector_of(pictures[i]["vector"])), 0.999) << pictures[i]["file"];
  }
}

// The engine's own process gives what the engine gives here; its end is a failure the app can
// report, and letting it go ends it.
TEST_F(Engine, ItsOwnProcessAnswersTheSameAndEndsWhenLetGo) {
  auto process = EngineProcess::start(TESSARY_BINARY_DIR, folder_, 2);
  ASSERT_TRUE(process) << process.error();
  EXPECT_EQ(process.value()->dimensions(), engine_->dimensions());
  EXPECT_EQ(process.value()->picture_side(), engine_->picture_side());
  // The empty text sits in the middle to show that it keeps its place on the way to the process
  // and back.
  const std::vector<std::string> texts = {"login screen", "", "a calendar, month view"};
  auto here = engine_->embed_texts(texts);
  auto there = process.value()->embed_texts(texts);
  ASSERT_TRUE(here && there) << (there ? here.error() : there.error());
  // Compared for exact equality, not by cosine: both sides load the same model with the same
  // settings, so the way through the process may change nothing.
  EXPECT_EQ(here.value(), there.value());
  const size_t side = static_cast<size_t>(engine_->picture_side());
  std::vector<uint8_t> grey(side * side * 3, 128);
  auto picture_here = engine_->embed_pictures(grey, 1);
  auto picture_there = process.value()->embed_pictures(grey, 1);
  ASSERT_TRUE(picture_here && picture_there);
  EXPECT_EQ(picture_here.value(), picture_there.value());
  EXPECT_EQ(process.value()->embed_pictures({1, 2, 3}, 1).kind(), ErrorKind::kBadInput)
      << "a picture of the wrong size";

  // Taken now, because the object that knows it is gone after the reset.
  const pid_t pid = process.value()->pid();
  process.value().reset();
  // Signal 0 sends nothing and just asks whether the process exists. A child that has ended but
  // was not waited for still counts as existing, so letting go must also collect it.
  EXPECT_EQ(::kill(pid, 0), -1) << "the process is gone once let go";

  auto killed = EngineProcess::start(TESSARY_BINARY_DIR, folder_, 2);
  ASSERT_TRUE(killed) << killed.error();
  ::kill(killed.value()->pid(), SIGKILL);
  // SIGKILL leaves the child no chance to say goodbye, so the parent has to notice the end by
  // itself and return an error.
  auto after = killed.value()->embed_texts({"settings"});
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), "The meaning engine stopped");

  // A model that cannot be loaded shows up in start() itself, with the name of the file in the
  // message.
  auto missing = EngineProcess::start(TESSARY_BINARY_DIR, folder_ / "nowhere", 2);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("config.json"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace tessary::meaning
