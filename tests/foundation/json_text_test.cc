#include "foundation/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tessary {
namespace {

struct EscapeCase {
  const char* text;
  const char* escaped;
};

class JsonString : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(JsonString, EscapesAsJsonStringifyDoes) {
  EXPECT_EQ(json_string(GetParam().text), "\"" + std::string(GetParam().escaped) + "\"");
}

INSTANTIATE_TEST_SUITE_P(Table, JsonString,
                         ::testing::Values(EscapeCase{"plain", "plain"}, EscapeCase{"a\"b", "a\\\"b"},
                                           EscapeCase{"a\\b", "a\\\\b"}, EscapeCase{"line\nbreak\r", "line\\nbreak\\r"},
                                           EscapeCase{"tab\tgoes", "tab\\tgoes"}, EscapeCase{"bell\a", "bell\\u0007"},
                                           EscapeCase{"\\\"", "\\\\\\\""}, EscapeCase{"é", "é"},
                                           EscapeCase{"cut \xC3", "cut \xEF\xBF\xBD"}));

}  // namespace
}  // namespace tessary
