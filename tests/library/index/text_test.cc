/*
 * Checks the text helpers the search index is built on: folding and splitting of text, reading and
 * writing of timestamps, and substring search. The folding and timestamp cases are tables of input
 * and expected answer, with JavaScript's behaviour as the measure. The substring cases build their
 * texts instead, moving a piece through a run of x's. The tests share no state and may run in any
 * order.
 */
#include <gtest/gtest.h>

#include "foundation/timestamps.h"
#include "library/index/recency.h"
#include "library/index/substring.h"
#include "library/index/text_fold.h"

namespace tessary::library {
namespace {

TEST(FoldText, LowerCasesAndTrimsAsJavaScriptDoes) {
  // Each expectation is what JavaScript's toLowerCase().trim() gives.
  std::vector<std::pair<std::string, std::string>> cases = {
      {"  Login Screen\t", "login screen"},
      {"İSTANBUL", "i̇stanbul"},
      {"ΣΑΣ", "σας"},
      {"ΑΣ ΒΣ", "ας βς"},
      {"Σ", "σ"},
      {"ẞ", "ß"},
      {"\u212A", "k"},
      {" \u00a0\ufeff\u2028x\u3000 ", "x"},
      {"a\u180eb", "a\u180eb"},
      {"", ""},
      {"\xff"
       "A",
       "\uFFFD"
       "a"},
  };
  // İ folds to two code points, i and a combining dot. Σ becomes ς at the end of a word but σ when
  // it stands alone. U+180E stays because it is not white space, and a byte that is not UTF-8
  // turns into U+FFFD.
  for (const auto& [text, folded] : cases) EXPECT_EQ(fold_text(text), folded) << text;
}

TEST(FoldText, SplitsTermsAtRunsOfWhiteSpace) {
  // The no-break space separates terms, while the zero-width space below does not.
  EXPECT_EQ(split_terms("pay \t now\u00a0please"), (std::vector<std::string_view>{"pay", "now", "please"}));
  EXPECT_EQ(split_terms("a\u200bb"), (std::vector<std::string_view>{"a\u200bb"}));
  EXPECT_EQ(split_terms(""), std::vector<std::string_view>{});
}

TEST(Timestamps, ReadsTheIsoFormsAsJavaScriptDoes) {
  // Date.parse's answers for each.
  std::vector<std::pair<std::string, std::optional<double>>> cases = {
      {"2024-02-30T00:00:00Z", 1709251200000},
      {"2024-01-01T24:00:00Z", 1704153600000},
      {"2024-01-01T00:00:00.1234Z", 1704067200123},
      {"2024", 1704067200000},
      {"2024-01", 1704067200000},
      {"2024-01-01", 1704067200000},
      {"2024-01-01T10:00:00+02:00", 1704096000000},
      {"2024-01-01T10:00:00z", 1704103200000},
      {"+002024-01-01T00:00:00Z", 1704067200000},
      {"2024-01-01 10:00:00Z", 1704103200000},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
      {"2024-01-32", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"2024-01-01T25:00Z", std::nullopt},
      {"2024-01-01T10:60Z", std::nullopt},
  };
  // Days past a month's end roll over, so 30 February 2024 reads as 1 March, yet day 32 is
  // refused. Hour 24 is the next midnight, and digits after the milliseconds are cut off, not
  // rounded.
  for (const auto& [text, ms] : cases) EXPECT_EQ(parse_timestamp_ms(text), ms) << text;
  // The bonus is the time in milliseconds over 1e13, here about 0.174. It stays below 1, so it can
  // order equal whole scores without changing them. Unreadable times and those before 1970 earn 0.
  EXPECT_DOUBLE_EQ(recency_bonus("2025-01-01T00:00:00.000Z"), 1735689600000 / 1e13);
  EXPECT_EQ(recency_bonus("not a time"), 0);
  EXPECT_EQ(recency_bonus("1900-01-01T00:00:00.000Z"), 0);
  EXPECT_EQ(timestamp_of(1735689600123), "2025-01-01T00:00:00.123Z");
}

TEST(Substring, FindsPiecesWhereverTheyStand) {
  std::string text(300, 'x');
  // The offsets lie on both sides of 32 and 64, where a search that works in blocks would be
  // likely to slip.
  for (size_t at : {0, 1, 31, 32, 33, 63, 64, 200, 295}) {
    for (std::string piece : {"ab", "abc", "a-long-piece-of-more-than-thirty-two-bytes!"}) {
      std::string haystack = text.substr(0, at) + piece + text.substr(0, 40);
      std::string padded = haystack + std::string(kSearchPadding, '\0');
      EXPECT_TRUE(contains(haystack, piece)) << at;
      EXPECT_EQ(find_padded(std::string_view(padded).substr(0, haystack.size()), piece), at) << piece << " at " << at;
      // The view ends one byte before the piece does, though that byte is still in the buffer. A
      // match that runs past the view must not count.
      EXPECT_FALSE(contains_padded(std::string_view(padded).substr(0, at + piece.size() - 1), piece)) << at;
    }
  }
  EXPECT_FALSE(contains("abc", "abcd"));
  EXPECT_TRUE(contains("abc", ""));
}

}  // namespace
}  // namespace tessary::library
