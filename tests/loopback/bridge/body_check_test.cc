/*
 * Tests the check that a text is JSON, alone or together with UTF-8, and the helper that checks
 * stretches of the text ahead of the main pass. A table pins each error message with its line and
 * column. The rest compares ways to reach one answer: with and without stretches, with a racing
 * thread, and one pass against two separate checks. A JsonStretches is built over the text, its
 * check() runs, and the main check gets a pointer to it; stretches must never change the answer.
 */
#include "loopback/bridge/body_check.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "loopback/http/http.h"

namespace tessary {
namespace {

// The error is the whole expected message, or nullopt where the text is sound.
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
    ::testing::Values(JsonCase{R"({"a":[1,-2.5e+3,0,true,false,null,"x\"\\\/\b\f\n\r\t\u00e9"],"b":{}})", std::nullopt},
                      JsonCase{" \n[ ]\r\n\t", std::nullopt}, JsonCase{"\"é 😀\"", std::nullopt},
                      JsonCase{"0", std::nullopt}, JsonCase{"-0.0E-0", std::nullopt},
                      JsonCase{"[[],{},[{}]]", std::nullopt},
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
                      JsonCase{R"(["\ud83d\ude00"])", std::nullopt},  // a pair: one character
                      JsonCase{R"(["a\udfff"])", "lone surrogate in a \\u escape at line 1, column 4"},
                      JsonCase{R"(["\ud83d"])", "lone surrogate in a \\u escape at line 1, column 3"},
                      JsonCase{R"(["\ud83dx"])", "lone surrogate in a \\u escape at line 1, column 3"},
                      JsonCase{R"(["\ud83d\u0041"])", "lone surrogate in a \\u escape at line 1, column 9"},
                      JsonCase{"{\"a\":\n  [1,\n   nope]}", "invalid literal at line 3, column 4"},
                      JsonCase{"[", "unexpected end of input while parsing a value at line 1, column 2"},
                      JsonCase{"{\"a\":1", "unexpected end of input while parsing an object at line 1, column 7"},
                      JsonCase{"[1,[2]", "unexpected end of input while parsing an array at line 1, column 7"}));

TEST(JsonSyntax, LongStringsAcrossVectorBoundaries) {
  // The lengths lie around 16 and 32, where a scan that works in blocks would pass over to its
  // remainder; 0 and 1000 cover the extremes.
  for (size_t length : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 1000u}) {
    std::string plain(length, 'a');
    EXPECT_EQ(json_syntax_error("\"" + plain + "\""), std::nullopt) << length;
    // The control character comes after the whole plain run, so it has to be found at each of
    // these offsets.
    EXPECT_TRUE(json_syntax_error("\"" + plain + "\x01\"").has_value()) << length;
    // The escaped quote in the middle must not end the string.
    EXPECT_EQ(json_syntax_error("\"" + plain + "\\\"" + plain + "\""), std::nullopt) << length;
  }
}

TEST(JsonSyntax, NestingIsRefusedPastTheLimitOnly) {
  std::string ok = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  EXPECT_EQ(json_syntax_error(ok), std::nullopt);
  // The object takes a level of its own, so the 1024th bracket opens level 1025. Five characters
  // stand before the brackets, which puts it in column 5 + 1024 = 1029.
  std::string deep = "{\"a\":" + std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']') + "}";
  EXPECT_EQ(json_syntax_error(deep), "nesting deeper than 1024 levels at line 1, column 1029");
  // Over a million open brackets have to be refused at the 1025th instead of being followed down.
  EXPECT_EQ(json_syntax_error(std::string(1 << 20, '[')), "nesting deeper than 1024 levels at line 1, column 1025");
}

// The answer with stretches checked ahead, from `from` on, by a helper that has finished
// before the main check starts.
std::optional<std::string> with_stretches_from(const std::string& text, size_t from) {
  JsonStretches stretches(text, from);
  // Running this to its end first takes timing out of the test, so a wrong answer can be repeated.
  stretches.check();
  return json_syntax_error(text, &stretches);
}

struct StretchCase {
  const char* name;
  std::string text;
};

class JsonStretchesEverywhere : public ::testing::TestWithParam<StretchCase> {};

// Wherever the helper starts, the answer is the one-thread answer.
TEST_P(JsonStretchesEverywhere, NeverChangeTheAnswer) {
  const std::string& text = GetParam().text;
  auto alone = json_syntax_error(text);
  // Includes the end of the text, and so tries starts inside strings, inside escapes and where
  // nothing is left to check.
  for (size_t from = 0; from <= text.size(); ++from) {
    ASSERT_EQ(with_stretches_from(text, from), alone) << "from " << from;
  }
}

std::string nested(size_t depth, std::string_view inner) {
  // A depth of 2 around "1" gives [[1]].
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// Several texts hold a },{ that does not separate two array elements: it lies inside a string or
// directly in an object. A helper that starts in mid-text can't tell, so what it finds there must
// not sway the answer. In the depth cases, 994 arrays, one object and 30 more arrays make 1025
// levels, one past the limit, and 993 make exactly 1024.
INSTANTIATE_TEST_SUITE_P(
    Table, JsonStretchesEverywhere,
    ::testing::Values(
        StretchCase{"pages_of_frames",
                    R"({"pages":[{"frames":[{"a":1},{"b":[2,{"x":{}}]} , {"c":"t"}]},{"frames":[{"d":{}},)"
                    "\n\t"
                    R"({"e":null}]}],"n":2})"},
        StretchCase{"look_alike_inside_strings", R"([{"a":"},{"},{"b":"x},{\"},{"},{}])"},
        StretchCase{"look_alike_in_an_object", R"({"a":{},{"b":1}})"},
        StretchCase{"look_alike_in_an_object_closed_as_an_array", R"({"a":{},{"b":1}])"},
        StretchCase{"error_inside_a_stretch", R"([{"a":1},{"b":tru},{"c":2}])"},
        StretchCase{"error_after_the_stretches", R"({"f":[{},{"a":[1,2]}],"g":[1 2]})"},
        StretchCase{"array_closed_by_a_brace", R"({"f":[{},{"a":1}}})"},
        StretchCase{"trailing_text", R"([{},{"a":1}] x)"}, StretchCase{"extra_bracket", R"([{},{}]])"},
        StretchCase{"unfinished", R"({"f":[{},{"a":[1,)"}, StretchCase{"unfinished_in_a_string", R"([{},{"a":"b)"},
        // Counting the array it starts in, the stretch nests 32 deep (its innermost array is
        // empty): one level too deep under 994 arrays, as deep as allowed under 993.
        StretchCase{"too_deep_only_with_what_encloses_it", nested(994, R"({},{"a":)" + nested(30, "") + "}")},
        StretchCase{"as_deep_as_allowed", nested(993, R"({},{"a":)" + nested(30, "") + "}")}),
    [](const auto& info) { return std::string(info.param.name); });

// Random texts, mostly arrays of objects, with random damage: the helper starts at random places.
TEST(JsonStretches, RandomTextsGetTheOneThreadAnswer) {
  std::mt19937 random(20261216);
  // Gives 0 to n - 1; n must not be 0, since it is the divisor.
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  // A std::function with a name, because the lambda has to call itself for nested values.
  std::function<std::string(int)> value = [&](int depth) -> std::string {
    // Past depth 4 only the three plain values can come up, which ends the recursion. Before that,
    // 4 and 5 both fall to the default case, so arrays are twice as likely as objects.
    switch (depth > 4 ? pick(3) : pick(6)) {
      case 0:
        return std::to_string(pick(1000));
      case 1:
        // Two of these strings hold braces, one a complete },{ and one an escaped quote before its
        // brace, to look like structure from mid-text.
        return std::vector<std::string>{"\"},{\"", "\"x\\\"}\"", "\"é\"", "true"}[pick(4)];
      case 2:
        return "null";
      case 3: {
        std::string out = "{";
        for (size_t i = 0, n = pick(4); i < n; ++i) out += (i ? "," : "") + std::string("\"k\":") + value(depth + 1);
        return out + "}";
      }
      default: {
        std::string out = "[";
        for (size_t i = 0, n = pick(6); i < n; ++i) out += (i ? (pick(4) ? "," : " ,\n") : "") + value(depth + 1);
        return out + "]";
      }
    }
  };
  const std::string damage = "{}[],:\" x1";
  for (int round = 0; round < 3000; ++round) {
    std::string text = value(0);
    // Does up to two rounds of damage, and stops once an erase has emptied the text, as there is
    // no position left to pick.
    for (size_t cuts = pick(3); cuts > 0 && !text.empty(); --cuts) {
      size_t at = pick(text.size());
      switch (pick(3)) {
        case 0:
          text.erase(at, 1);
          break;
        case 1:
          text.insert(at, 1, damage[pick(damage.size())]);
          break;
        default:
          text[at] = damage[pick(damage.size())];
      }
    }
    // The extra 1 lets the helper start at the very end, and keeps pick valid for an empty text.
    size_t from = pick(text.size() + 1);
    ASSERT_EQ(with_stretches_from(text, from), json_syntax_error(text)) << text << " from " << from;
  }
}

// With a real helper thread racing the main check over a large payload, sound or not.
TEST(JsonStretches, AHelperThreadRacingTheCheckChangesNothing) {
  std::string frames;
  for (int i = 0; i < 20000; ++i)
    frames += (i ? "," : "") + std::string(R"({"id":")") + std::to_string(i) + R"(","t":"x"})";
  std::string sound = R"({"pages":[{"frames":[)" + frames + "]},{\"frames\":[" + frames + "]}]}";
  std::string broken = sound;
  // Three quarters of the way in, the stray brace falls within the second frames array, with
  // plenty of good objects before and after it.
  broken.insert(broken.size() * 3 / 4, "}");
  for (const std::string* text : {&sound, &broken}) {
    // Starts at the beginning, inside the first array, near the border between the two, and so
    // close to the end that little is left for the helper.
    for (size_t from : {size_t{0}, text->size() / 3, text->size() / 2, text->size() - 10}) {
      JsonStretches stretches(*text, from);
      std::thread helper([&] { stretches.check(); });
      auto answer = json_syntax_error(*text, &stretches);
      // The answer is already known here, while the helper may still be at work. The join must
      // follow before stretches goes out of scope, because the thread uses it by reference.
      stretches.abandon();
      helper.join();
      EXPECT_EQ(answer, json_syntax_error(*text)) << from;
    }
  }
  EXPECT_EQ(json_syntax_error(sound), std::nullopt);
}

// Arrays of a few small objects each would hand over a stretch every few bytes: stretches
// are spaced out instead, and the check itself is unchanged.
TEST(JsonStretches, ArraysOfAFewSmallObjectsAreHandedOverRarely) {
  std::string text = "[";
  while (text.size() < (4u << 20)) text += "[{},{}],";
  // The empty array gives the last comma an element to stand before; a closing bracket right after
  // it would be an error.
  text += "[]]";
  JsonStretches stretches(text, 0);
  stretches.check();
  // Counts by asking for one index after another until an answer is not sound; check() has already
  // returned by then.
  size_t count = 0;
  while (stretches.wait_for(count).sound) ++count;
  EXPECT_GT(count, 0u);
  // The text is 4194308 bytes long, so the bound is 64 + 1 = 65 stretches, against more than half
  // a million small arrays.
  EXPECT_LE(count, text.size() / (64 << 10) + 1);
  EXPECT_EQ(json_syntax_error(text, &stretches), std::nullopt);
}

// The one-pass check agrees with the two checks it stands for.
bool both_checks_pass(const std::string& text) { return !http::utf8_error(text) && !json_syntax_error(text); }

class JsonAndUtf8 : public ::testing::TestWithParam<StretchCase> {};

TEST_P(JsonAndUtf8, SoundExactlyWhenBothChecksPass) {
  const std::string& text = GetParam().text;
  // The one-pass check answers only yes or no, so soundness is compared and not the place or
  // wording of an error.
  bool expected = both_checks_pass(text);
  EXPECT_EQ(json_and_utf8_sound(text), expected);
  // With stretches checked the same way, from everywhere.
  for (size_t from = 0; from <= text.size(); ++from) {
    // The UTF-8 rule has to be on: stretches checked without it are not taken, and the loop would
    // then test nothing new.
    JsonStretches stretches(text, from, /*utf8=*/true);
    stretches.check();
    ASSERT_EQ(json_and_utf8_sound(text, &stretches), expected) << "from " << from;
  }
}

std::string repeated(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The damaged texts cover the ways bytes fail as UTF-8: \xFF occurs in no character, \xC3\x28
// lacks its second byte, \xE2\x82 is cut short, \xED\xA0\x80 encodes a surrogate, \xC0\xAF spells
// a slash in too many bytes, and \xF4\x90\x80\x80 lies past U+10FFFF. Several come both early and
// after a long run of characters. An é outside a string is good UTF-8 but bad JSON.
INSTANTIATE_TEST_SUITE_P(
    Table, JsonAndUtf8,
    ::testing::Values(StretchCase{"a_few_characters", R"([{"a":"é — 😀"},{"b":"€"}])"},
                      StretchCase{"many_characters",
                                  R"([{"a":")" + repeated("日本語", 20) + R"("},{"b":")" + repeated("é", 30) + "\"}]"},
                      StretchCase{"many_characters_between_escapes",
                                  R"([{"a":")" + repeated("日\\n本\\u00e9", 12) + R"("},{"b":"x"}])"},
                      StretchCase{"bad_byte_among_the_first", "[{\"a\":\"é\xFF\"},{\"b\":1}]"},
                      StretchCase{"bad_byte_after_many", "[{\"a\":\"" + repeated("é", 12) + "\xFF" + "\"},{\"b\":1}]"},
                      StretchCase{"bad_byte_after_many_and_an_escape",
                                  "[{\"a\":\"" + repeated("é", 12) + "\\n\xC3\x28\"},{\"b\":1}]"},
                      StretchCase{"character_cut_by_the_quote", "[{\"a\":\"ab\xE2\x82\"},{\"b\":1}]"},
                      StretchCase{"character_cut_by_the_quote_after_many",
                                  "[{\"a\":\"" + repeated("é", 12) + "\xE2\x82\"},{\"b\":1}]"},
                      StretchCase{"character_cut_by_the_end", "[{\"a\":1},{\"b\":\"ab\xE2\x82"},
                      StretchCase{"surrogate", "[{\"a\":\"\xED\xA0\x80\"},{\"b\":1}]"},
                      StretchCase{"overlong", "[{\"a\":\"\xC0\xAF\"},{\"b\":1}]"},
                      StretchCase{"beyond_unicode", "[{\"a\":\"\xF4\x90\x80\x80\"},{\"b\":1}]"},
                      StretchCase{"bad_byte_in_a_key", "[{\"a\xFF\":1},{\"b\":1}]"},
                      StretchCase{"character_outside_a_string", "[{\"a\":1},{\"b\":1}é]"},
                      StretchCase{"bad_byte_outside_a_string", "[{\"a\":1} \xFF,{\"b\":1}]"},
                      StretchCase{"bad_byte_in_a_later_stretch",
                                  "[{\"a\":[{},{\"x\":\"é\"}]},{\"b\":[{},{\"y\":\"\xE9\"}]}]"},
                      StretchCase{"bad_byte_after_the_text", "[{\"a\":1},{}]  \xFF"},
                      StretchCase{"sound_json_bad_utf8_late_json_error_early", "[{\"a\":1 2},{\"b\":\"\xFF\"}]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonAndUtf8, RandomTextsWithDamagedCharacters) {
  std::mt19937 random(1216);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  // The last piece closes the string and its object and opens another that ends with a key and no
  // value, so a text with it is bad JSON even before any damage.
  const std::vector<std::string> pieces = {"a", "é", "—", "😀", "日本", "\\n", "\\u00e9", " ", "\"},{\""};
  // Most of these are stray or cut-off bytes that break the UTF-8; the quote and the backslash are
  // good UTF-8 and can break the JSON instead.
  const std::vector<std::string> damage = {"\xFF", "\x80", "\xC3", "\xE2\x82", "\xED\xA0\x80", "\xF0\x9F", "\"", "\\"};
  for (int round = 0; round < 3000; ++round) {
    std::string text = "[";
    for (size_t item = 0, items = 1 + pick(4); item < items; ++item) {
      text += std::string(item ? "," : "") + "{\"t\":\"";
      for (size_t i = 0, n = pick(30); i < n; ++i) text += pieces[pick(pieces.size())];
      text += "\"}";
    }
    text += "]";
    // About half the rounds stay undamaged. The position counts bytes, so an insertion can also
    // split a character in two.
    if (pick(2)) text.insert(pick(text.size() + 1), damage[pick(damage.size())]);
    size_t from = pick(text.size() + 1);
    JsonStretches stretches(text, from, /*utf8=*/true);
    stretches.check();
    ASSERT_EQ(json_and_utf8_sound(text, &stretches), both_checks_pass(text)) << text << " from " << from;
    ASSERT_EQ(json_and_utf8_sound(text), both_checks_pass(text)) << text;
  }
}

// Stretches checked without the UTF-8 rule are not taken by the one-pass check.
TEST(JsonAndUtf8, IgnoresStretchesCheckedForJsonAlone) {
  // The bad byte sits in the middle object. If a stretch checked for JSON alone were taken over
  // it, the byte would go without its UTF-8 check and the answer could come out true.
  std::string text = "[{\"a\":1},{\"b\":\"\xFF\"},{\"c\":2}]";
  JsonStretches stretches(text, 0);
  stretches.check();
  EXPECT_FALSE(json_and_utf8_sound(text, &stretches));
}

}  // namespace
}  // namespace tessary
