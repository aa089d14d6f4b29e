#include "platform/answer_parts.h"

#include <gtest/gtest.h>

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

// A valid text cut anywhere is valid in every part when no part starts inside a character.
bool starts_on_a_character(const std::string& part) {
  return !part.empty() && (static_cast<unsigned char>(part.front()) & 0xC0) != 0x80;
}

TEST(AnswerParts, PartsEndOnWholeCharactersAndJoinIntoTheAnswer) {
  const std::string text = R"([{"name":"Café — 25 € 😀","text":"prix"},{"name":"ü"}])";
  for (size_t size : {1u, 2u, 3u, 4u, 5u, 7u, 16u, 1000u}) {
    AnswerParts parts(size);
    auto got = all_parts(parts, text);
    std::string joined;
    for (const auto& part : got) {
      EXPECT_TRUE(starts_on_a_character(part)) << "size " << size;
      // A part runs over its size only to finish a character it would otherwise cut.
      EXPECT_LE(part.size(), std::max<size_t>(size, 4)) << "size " << size;
      joined += part;
    }
    EXPECT_EQ(joined, text) << "size " << size;
    EXPECT_EQ(parts.held(), 0u) << "every part was taken";
  }
}

TEST(AnswerParts, NoPartIsEmptyWhateverTheTextEndsWith) {
  struct Case {
    const char* name;
    std::string text;
  };
  for (const Case& c : {Case{"a character at the end", "abé"}, Case{"an emoji at the end", "ab😀"},
                        Case{"only a character", "é"}, Case{"continuation bytes only", "\x80\x80\x80\x80\x80"},
                        Case{"a long run of continuation bytes", "a\x80\x80\x80\x80\x80\x80" "b"},
                        Case{"a byte that starts nothing", "ab\xF8" "cd"}}) {
    for (size_t size : {0u, 1u, 2u, 3u, 4u}) {
      AnswerParts parts(size);
      auto got = all_parts(parts, c.text);
      std::string joined;
      for (const auto& part : got) {
        EXPECT_FALSE(part.empty()) << c.name << ", size " << size;
        EXPECT_LE(part.size(), std::max<size_t>(size, 1) + 3) << c.name << ", size " << size;
        joined += part;
      }
      EXPECT_EQ(joined, c.text) << c.name << ", size " << size;
    }
  }
}

TEST(AnswerParts, ClearingDropsWhatIsHeld) {
  AnswerParts parts(2);
  auto first = parts.hold("abcdef");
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
  AnswerParts parts(4);
  auto first = parts.hold("abcdefghij");
  ASSERT_EQ(first.count, 3u);
  EXPECT_EQ(parts.take(first.id, 2).value(), "ij");
  EXPECT_FALSE(parts.take(first.id, 2).ok()) << "taken twice";
  EXPECT_FALSE(parts.take(first.id, 0).ok()) << "the first part went with the reply";
  EXPECT_FALSE(parts.take(first.id, 3).ok()) << "past the count";
  EXPECT_FALSE(parts.take("no-such-answer", 1).ok());
  EXPECT_EQ(parts.take(first.id, 1).value(), "efgh");
  EXPECT_EQ(parts.held(), 0u);
  EXPECT_FALSE(parts.take(first.id, 1).ok()) << "released once all parts were taken";
}

TEST(AnswerParts, OnlyTheNewestAnswersAreHeld) {
  AnswerParts parts(2);
  std::vector<AnswerParts::First> firsts;
  for (size_t i = 0; i <= AnswerParts::kMaxHeld; ++i) firsts.push_back(parts.hold("abcd"));
  EXPECT_EQ(parts.held(), AnswerParts::kMaxHeld);
  EXPECT_FALSE(parts.take(firsts.front().id, 1).ok()) << "the oldest was dropped";
  EXPECT_EQ(parts.take(firsts.back().id, 1).value(), "cd");
  EXPECT_NE(firsts[0].id, firsts[1].id);
}

}  // namespace
}  // namespace tessary
