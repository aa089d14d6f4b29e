/*
 * Checks that the JSON syntax checker accepts exactly one well-formed value and otherwise gives a
 * message with line and column. A table fixes the wording and position of the errors, with
 * nlohmann's parser as a second opinion on validity. Two further tests build their input to reach
 * long strings and the nesting limit.
 */
#include "loopback/json_check.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tessary {
namespace {

// An empty `error` means the text is valid JSON.
struct JsonCase {
  std::string text;
  std::optional<std::string> error;
};

class JsonSyntax : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonSyntax, AcceptsOneValueAndNamesWhereItGoesWrong) {
  EXPECT_EQ(json_syntax_error(GetParam().text), GetParam().error) << GetParam().text;
  // Agrees with an independent parser on what is JSON at all.
  EXPECT_EQ(nlohmann::json::accept(GetParam().text), !GetParam().error.has_value()) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonSyntax,
    ::testing::Values(
        JsonCase{R"({"a":[1,-2.5e+3,0,true,false,null,"x\"\\\/\b\f\n\r\t\u00e9"],"b":{}})", std::nullopt},
        JsonCase{" \n[ ]\r\n\t", std::nullopt}, JsonCase{"\"é 😀\"", std::nullopt}, JsonCase{"0", std::nullopt},
        JsonCase{"-0.0E-0", std::nullopt}, JsonCase{"[[],{},[{}]]", std::nullopt},
        JsonCase{"", "unexpected end of input while parsing a value at line 1, column 1"},
        JsonCase{"   ", "unexpected end of input while parsing a value at line 1, column 4"},
        JsonCase{"{\"a\":1} x", "trailing characters after the JSON value at line 1, column 9"},
        JsonCase{"[1]]", "trailing characters after the JSON value at line 1, column 4"},
        JsonCase{"[1,]", "expected a value at line 1, column 4"},
        JsonCase{"[1 2]", "expected `,` or `]` at line 1, column 4"},
        JsonCase{"{\"a\":1,}", "expected a string key at line 1, column 8"},
        JsonCase{"{\"a\" 1}", "expected `:` at line 1, column 6"},
        JsonCase{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1, column 8"},
        JsonCase{"{1:2}", "expected a string key at line 1, column 2"},
        JsonCase{"[01]", "expected `,` or `]` at line 1, column 3"},
        JsonCase{"[1.]", "invalid number at line 1, column 4"},
        JsonCase{"[1e]", "invalid number at line 1, column 4"},
        JsonCase{"[-]", "expected a value at line 1, column 2"},
        JsonCase{"[+1]", "expected a value at line 1, column 2"},
        JsonCase{"[.5]", "expected a value at line 1, column 2"},
        JsonCase{"tru", "invalid literal at line 1, column 1"},
        JsonCase{"[nul]", "invalid literal at line 1, column 2"},
        JsonCase{"\"abc", "unexpected end of input while parsing a string at line 1, column 5"},
        JsonCase{"\"a\tb\"", "control character in a string at line 1, column 3"},
        JsonCase{"\"\\x\"", "invalid escape at line 1, column 3"},
        JsonCase{"\"\\u12G4\"", "invalid \\u escape at line 1, column 6"},
        JsonCase{"{\"a\":\n  [1,\n   nope]}", "invalid literal at line 3, column 4"},
        JsonCase{"[", "unexpected end of input while parsing a value at line 1, column 2"},
        JsonCase{"{\"a\":1", "unexpected end of input while parsing an object at line 1, column 7"},
        JsonCase{"[1,[2]", "unexpected end of input while parsing an array at line 1, column 7"}));

TEST(JsonSyntax, LongStringsAcrossVectorBoundaries) {
  // Lengths on both sides of 16 and 32 move the closing quote, control character or escape just
  // before, onto and just after those offsets, where a check working in blocks could miss it.
  for (size_t length : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 1000u}) {
    std::string plain(length, 'a');
    EXPECT_EQ(json_syntax_error("\"" + plain + "\""), std::nullopt) << length;
    EXPECT_TRUE(json_syntax_error("\"" + plain + "\x01\"").has_value()) << length;
    EXPECT_EQ(json_syntax_error("\"" + plain + "\\\"" + plain + "\""), std::nullopt) << length;
  }
}

TEST(JsonSyntax, NestingIsRefusedPastTheLimitOnly) {
  // Exactly kMaxJsonDepth levels are still accepted.
  std::string ok = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  EXPECT_EQ(json_syntax_error(ok), std::nullopt);
  // The object counts as a level too, so the last `[` is level 1025. It stands after the 5
  // characters of `{"a":`, at column 5 + 1024 = 1029.
  std::string deep = "{\"a\":" + std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']') + "}";
  EXPECT_EQ(json_syntax_error(deep), "nesting deeper than 1024 levels at line 1, column 1029");
  // None of these brackets is closed, yet the depth error comes first, at the 1025th, well before
  // the end of the input.
  EXPECT_EQ(json_syntax_error(std::string(1 << 20, '[')), "nesting deeper than 1024 levels at line 1, column 1025");
}

}  // namespace
}  // namespace tessary
