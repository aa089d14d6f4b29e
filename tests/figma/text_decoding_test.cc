#include "figma/text_decoding.h"

#include <gtest/gtest.h>

#include "foundation/utf8.h"

namespace tessary::figma {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(TextDecoding, CharsetParameter) {
  const std::pair<const char*, const char*> cases[] = {
      {"application/json", ""},
      {"application/json; charset=utf-8", "utf-8"},
      {"application/json;charset=ISO-8859-1", "iso-8859-1"},
      {"text/plain; format=flowed; charset=\"Windows-1252\"", "windows-1252"},
      {"text/plain; CHARSET = utf-16le ", "utf-16le"},
      {"", ""},
  };
  for (const auto& [content_type, charset] : cases) EXPECT_EQ(content_type_charset(content_type), charset);
}

TEST(TextDecoding, Utf8IsKeptAndMalformedSequencesReplaced) {
  const std::pair<std::string, std::string> cases[] = {
      {"{\"name\":\"Caf\xc3\xa9 \xf0\x9f\x8e\xa8\"}", "{\"name\":\"Caf\xc3\xa9 \xf0\x9f\x8e\xa8\"}"},
      {"a\xffz", "a" + kReplacement + "z"},
      {"a\xc3", "a" + kReplacement},                                 // cut short at the end
      {"\xe2\x82z", kReplacement + "z"},                             // one replacement for the maximal prefix
      {"\xed\xa0\x80", kReplacement + kReplacement + kReplacement},  // surrogates are not UTF-8
      {"\xc0\xaf", kReplacement + kReplacement},                     // overlong
      {"\xf4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},  // above U+10FFFF
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(decode_body_text(bytes, "application/json"), text);
    EXPECT_EQ(decode_body_text(bytes, "application/json; charset=UTF-8"), text);
  }
}

TEST(TextDecoding, OtherCharsetsAreConverted) {
  EXPECT_EQ(decode_body_text("Caf\xe9", "text/plain; charset=iso-8859-1"), "Caf\xc3\xa9");
  EXPECT_EQ(decode_body_text("\x80", "text/plain; charset=windows-1252"), "\xe2\x82\xac");
  EXPECT_EQ(decode_body_text(std::string("h\0i\0", 4), "text/plain; charset=utf-16le"), "hi");
  // A lone surrogate in UTF-16 cannot be converted: replaced, and the rest still decodes.
  EXPECT_EQ(decode_body_text(std::string("\x00\xd8"
                                         "a\0",
                                         4),
                             "text/plain; charset=utf-16le"),
            kReplacement + "a");
  // An odd trailing byte is an incomplete sequence.
  EXPECT_EQ(decode_body_text(std::string("a\0b", 3), "text/plain; charset=utf-16le"), "a" + kReplacement);
}

TEST(TextDecoding, UnknownCharsetReadsAsUtf8) {
  EXPECT_EQ(decode_body_text("ok\xff", "application/json; charset=no-such-charset"), "ok" + kReplacement);
}

TEST(TextDecoding, Utf8Validity) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("plain {\"a\":1}"));
  EXPECT_TRUE(is_valid_utf8("\xf0\x9f\x8e\xa8"));
  EXPECT_FALSE(is_valid_utf8("\xff"));
  EXPECT_FALSE(is_valid_utf8("\xf0\x9f\x8e"));
}

}  // namespace
}  // namespace tessary::figma
