#include "platform/answer_parts.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace tessary {
namespace {

// Every part of a held answer, in order: the first as `hold` gives it, the others taken.
std::vector<std::string> all_parts(AnswerParts& parts, const std::string& text) {
  auto first = parts.hold(text);
  std::vector<std::string> out{first.part};
  for (size_t index = 1; index < first.count; ++index) {
    auto part = parts.take(first.id, index);
    EXPECT_TRUE(part.ok()) << index;
    out.push_back(part.ok() ? part.value() : "");
  }
  return out;
}

// A listing as the SQL bridge writes it, with rows whose texts look like the text between rows.
const std::string kListing =
    R"([{"id":"a","text":"},{\"id\":\"b\"},{","n":1},{"id":"é😀","text":"x},{","blob":[1,2,3]},)"
    R"({"id":"},{\"id\":","text":null,"n":-2.5},{"id":"\\","text":"{\"id\":"},{"id":"last","text":""}])";

TEST(AnswerParts, AListingIsCutBetweenRowsIntoArraysOfWholeRows) {
  const auto whole = nlohmann::json::parse(kListing);
  for (size_t size = 1; size <= kListing.size() + 1; ++size) {
    AnswerParts parts(size);
    auto got = all_parts(parts, kListing);
    nlohmann::json rows = nlohmann::json::array();
    size_t longest_row = 0;
    for (const auto& row : whole) longest_row = std::max(longest_row, row.dump().size());
    for (const auto& part : got) {
      auto parsed = nlohmann::json::parse(part, nullptr, /*allow_exceptions=*/false);
      ASSERT_TRUE(parsed.is_array()) << "size " << size << ": " << part;
      EXPECT_FALSE(parsed.empty()) << "size " << size;
      // A part runs over its size only when one row is longer than that.
      if (parsed.size() > 1) {
        EXPECT_LE(part.size(), size) << "size " << size << ": " << part;
      }
      if (HasFailure()) return;
      for (auto& row : parsed) rows.push_back(std::move(row));
    }
    EXPECT_EQ(rows, whole) << "size " << size;
    EXPECT_EQ(got.size() > 1, size < kListing.size()) << "size " << size;
    EXPECT_EQ(parts.held(), 0u) << "every part was taken";
  }
}

TEST(AnswerParts, TextsThatAreNotListingsOfRowsAreOnePart) {
  struct Case {
    const char* name;
    std::string text;
  };
  for (const Case& c : {
           Case{"an array of numbers", "[1,2,3,4,5,6,7,8,9]"},
           Case{"an object", R"({"rowsAffected":1,"lastInsertId":2})"},
           Case{"a first column named from a colon", R"([{":x":1},{":x":2},{":x":3}])"},
           Case{"a first column named from a comma", R"([{",":1},{",":2},{",":3}])"},
           Case{"a first column named from a brace", R"([{"}":1},{"}":2},{"}":3}])"},
           Case{"a first column without a name", R"([{"":1},{"":2},{"":3}])"},
           Case{"a name that never ends", R"([{"abcdefghijklmnop)"},
           Case{"not JSON at all", "abcdefghijklmnopqrstuvwxyz\x80\x80"},
       }) {
    AnswerParts parts(4);
    auto first = parts.hold(c.text);
    EXPECT_EQ(first.count, 1u) << c.name;
    EXPECT_EQ(first.part, c.text) << c.name;
    EXPECT_EQ(parts.held(), 0u) << c.name;
  }
}

TEST(AnswerParts, ClearingDropsWhatIsHeld) {
  AnswerParts parts(8);
  auto first = parts.hold(R"([{"a":1},{"a":2},{"a":3}])");
  ASSERT_GT(first.count, 1u);
  parts.clear();
  EXPECT_EQ(parts.held(), 0u);
  EXPECT_FALSE(parts.take(first.id, 1).ok());
}

TEST(AnswerParts, AShortAnswerIsOnePartAndNothingIsHeld) {
  AnswerParts parts(8);
  auto first = parts.hold("[1,2,3]");
  EXPECT_EQ(first.count, 1u);
  EXPECT_EQ(first.part, "[1,2,3]");
  EXPECT_EQ(parts.held(), 0u);
  EXPECT_EQ(parts.hold("").part, "");
}

TEST(AnswerParts, EachPartIsGivenOnceAndOnlyForAHeldAnswer) {
  AnswerParts parts(8);
  auto first = parts.hold(R"([{"a":1},{"a":2},{"a":3}])");
  ASSERT_EQ(first.count, 3u);
  EXPECT_EQ(first.part, R"([{"a":1}])");
  EXPECT_EQ(parts.take(first.id, 2).value(), R"([{"a":3}])");
  EXPECT_FALSE(parts.take(first.id, 2).ok()) << "taken twice";
  EXPECT_FALSE(parts.take(first.id, 0).ok()) << "the first part went with the reply";
  EXPECT_FALSE(parts.take(first.id, 3).ok()) << "past the count";
  EXPECT_FALSE(parts.take("no-such-answer", 1).ok());
  EXPECT_EQ(parts.take(first.id, 1).value(), R"([{"a":2}])");
  EXPECT_EQ(parts.held(), 0u);
  EXPECT_FALSE(parts.take(first.id, 1).ok()) << "released once all parts were taken";
}

TEST(AnswerParts, OnlyTheNewestAnswersAreHeld) {
  AnswerParts parts(8);
  std::vector<AnswerParts::First> firsts;
  for (size_t i = 0; i <= AnswerParts::kMaxHeld; ++i) firsts.push_back(parts.hold(R"([{"a":1},{"a":2}])"));
  EXPECT_EQ(parts.held(), AnswerParts::kMaxHeld);
  EXPECT_FALSE(parts.take(firsts.front().id, 1).ok()) << "the oldest was dropped";
  EXPECT_EQ(parts.take(firsts.back().id, 1).value(), R"([{"a":2}])");
  EXPECT_NE(firsts[0].id, firsts[1].id);
}

}  // namespace
}  // namespace tessary
