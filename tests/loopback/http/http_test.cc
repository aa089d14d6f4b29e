/*
 * Table-driven and byte-exact tests for the helpers that pick requests apart and build answers:
 * query parameters, Content-Length, the request line, UTF-8 checking and the response writers.
 * They work on strings alone, with no socket opened. Responses are compared whole, so a change in
 * header order, spacing or body length fails a test. Malformed input is expected to give a defined
 * result, such as an empty optional, zero or a replacement character.
 */
#include "loopback/http/http.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/utf8.h"

namespace tessary::http {
namespace {

// An empty `value` means no usable piece has the key, which differs from "" for a key with nothing
// after its `=`.
struct QueryCase {
  const char* target;
  const char* key;
  std::optional<std::string> value;
};

class QueryParam : public ::testing::TestWithParam<QueryCase> {};

TEST_P(QueryParam, DecodesTheFirstMatchingPiece) {
  EXPECT_EQ(query_param(GetParam().target, GetParam().key), GetParam().value)
      << GetParam().target << " [" << GetParam().key << "]";
}

// Only values are decoded, so `%71=1` does not match `q`. An escape takes the two characters after
// `%`, not two bytes: `%é1x` loses `é1` and leaves "x", and `%zz1` leaves "1". A missing digit
// counts as 0, so `%4` becomes 0x40, "@". A piece without `=`, like `a` in `a&b=2`, is no match.
INSTANTIATE_TEST_SUITE_P(
    Table, QueryParam,
    ::testing::Values(QueryCase{"/api/figma/me", "state", std::nullopt}, QueryCase{"/x?state=", "state", ""},
                      QueryCase{"/x?a=1&a=2", "a", "1"}, QueryCase{"/x?a&b=2", "a", std::nullopt},
                      QueryCase{"/x?A=1", "a", std::nullopt}, QueryCase{"/x?ids=1%3A2%2C3%3A4", "ids", "1:2,3:4"},
                      QueryCase{"/x?q=a+b", "q", "a b"}, QueryCase{"/x?q=%41", "q", "A"},
                      QueryCase{"/x?q=%c3%A9", "q", "é"}, QueryCase{"/x?q=%zz1", "q", "1"},
                      QueryCase{"/x?q=ab%4", "q", "ab@"},
                      QueryCase{"/x?q=ab%", "q", std::string("ab\0", 3)},  // both missing digits count as "0"
                      QueryCase{"/x?q=%C3", "q", "\xEF\xBF\xBD"}, QueryCase{"/x?q=%é1x", "q", "x"},
                      QueryCase{"/x?q=a=b", "q", "a=b"}, QueryCase{"/x?%71=1", "q", std::nullopt},
                      QueryCase{"/x?first=1?second=2", "first", "1?second=2"},
                      QueryCase{"/x?state=tessary-1&key=K", "key", "K"}));

// Every byte value, alone and amid text, in an error message: the body is always valid JSON,
// and gives the message back as it was whenever the message was well-formed UTF-8.
TEST(JsonEscape, AnErrorBodyIsValidJsonForEveryByte) {
  for (int value = 0; value < 256; ++value) {
    const char byte = static_cast<char>(value);
    // The second message puts the byte beside quotes and a backslash, so escaping has to work
    // around it too.
    for (const std::string& message : {std::string(1, byte), "Figma said " + std::string(1, byte) + " at \"C:\\x\""}) {
      const std::string body = json_error_body(message);
      // With exceptions off, a failed parse gives a discarded value that is not an object, so the
      // assertion below can name the byte.
      auto parsed = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
      ASSERT_TRUE(parsed.is_object()) << "byte " << value << ": " << body;
      // Below 0x80 one byte is a whole UTF-8 character and must come back unchanged. From 0x80 up
      // a lone byte is never well-formed, so U+FFFD must appear in its place.
      if (value < 0x80)
        EXPECT_EQ(parsed["error"].get<std::string>(), message) << "byte " << value;
      else
        EXPECT_NE(parsed["error"].get<std::string>().find("\xEF\xBF\xBD"), std::string::npos) << "byte " << value;
    }
  }
}

// No page may read an answer unless the service names its origin; none is named by default.
TEST(ResponseWriters, JsonResponseBytes) {
  // Content-Length counts bytes, not characters: the one-letter body "é" takes 2.
  EXPECT_EQ(json_response(kOk, "é"),
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
            "Access-Control-Allow-Methods: POST, OPTIONS, GET\r\nAccess-Control-Allow-Headers: Authorization, "
            "Content-Type\r\n"
            "Content-Length: 2\r\nConnection: close\r\n\r\né");
  // Naming an origin adds Vary along with it, so that a cache does not hand one origin's answer to
  // another.
  EXPECT_EQ(json_response(kOk, "{}", Cors{"null"}),
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nAccess-Control-Allow-Origin: null\r\nVary: Origin\r\n"
            "Access-Control-Allow-Methods: POST, OPTIONS, GET\r\nAccess-Control-Allow-Headers: Authorization, "
            "Content-Type\r\n"
            "Content-Length: 2\r\nConnection: close\r\n\r\n{}");
}

TEST(ResponseWriters, HtmlResponseBytes) {
  // HTML answers carry no Access-Control headers.
  EXPECT_EQ(html_response(kBadRequest, "<h1>x</h1>"),
            "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r\n"
            "Content-Length: 10\r\nConnection: close\r\n\r\n<h1>x</h1>");
}

TEST(ResponseWriters, PreflightAndErrorBody) {
  EXPECT_EQ(preflight_response(),
            "HTTP/1.1 204 No Content\r\nContent-Type: application/json\r\n"
            "Access-Control-Allow-Methods: POST, OPTIONS, GET\r\nAccess-Control-Allow-Headers: Authorization, "
            "Content-Type\r\n"
            "Content-Length: 2\r\nConnection: close\r\n\r\n{}");
  // In the raw string `\"` and `\n` are two characters each, the escapes as they stand in the
  // body.
  EXPECT_EQ(json_error_body("bad \"x\"\n"), R"({"ok":false,"error":"bad \"x\"\n"})");
}

// A `length` of 0 is expected both when there is no such header and when none is usable.
struct LengthCase {
  const char* headers;
  uint64_t length;
};

class ContentLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(ContentLength, ReadsTheFirstUsableHeader) { EXPECT_EQ(content_length(GetParam().headers), GetParam().length); }

// An unusable value is passed over and the search goes on: `-1` followed by 9 gives 9. One plus
// sign is accepted, two are not. 18446744073709551615 is the largest uint64_t, and one more gives
// 0 rather than wrapping round. A space before the name or the colon stops the header from
// matching.
INSTANTIATE_TEST_SUITE_P(
    Table, ContentLength,
    ::testing::Values(LengthCase{"POST / HTTP/1.1\r\nContent-Length: 12", 12},
                      LengthCase{"POST / HTTP/1.1\r\ncontent-LENGTH:7\r\nHost: x", 7},
                      LengthCase{"POST / HTTP/1.1\r\nContent-Length:  \t+42 \t", 42},
                      LengthCase{"POST / HTTP/1.1\r\nContent-Length: ++1\r\nContent-Length: 5", 5},
                      LengthCase{"POST / HTTP/1.1\r\nContent-Length: -1\r\nContent-Length: 9", 9},
                      LengthCase{"POST / HTTP/1.1\r\nContent-Length: 12abc", 0},
                      LengthCase{"POST / HTTP/1.1\r\n Content-Length: 12", 0},
                      LengthCase{"POST / HTTP/1.1\r\nContent-Length : 12", 0},
                      LengthCase{"POST / HTTP/1.1\r\nContent-Length: 18446744073709551616", 0},
                      LengthCase{"POST / HTTP/1.1\r\nContent-Length: 18446744073709551615", 18446744073709551615ull},
                      LengthCase{"POST / HTTP/1.1\nContent-Length: 3", 3},
                      LengthCase{"POST / HTTP/1.1\r\nX-Content-Length: 3", 0}, LengthCase{"POST / HTTP/1.1", 0}));

TEST(Utf8, DescribesTheFirstInvalidSequence) {
  EXPECT_EQ(utf8_error("plain é ✓ 😀"), std::nullopt);
  EXPECT_EQ(utf8_error("ab\xFFz"), "invalid utf-8 sequence of 1 bytes from index 2");
  // The count covers the bytes that began well: E2 82 could start a character, but `z` cannot
  // finish it, so 2. Where the input ends there instead, as in the next case, the sequence is
  // incomplete.
  EXPECT_EQ(utf8_error("\xE2\x82z"), "invalid utf-8 sequence of 2 bytes from index 0");
  EXPECT_EQ(utf8_error("ok\xE2\x82"), "incomplete utf-8 byte sequence from index 2");
  EXPECT_EQ(utf8_error("\xED\xA0\x80"), "invalid utf-8 sequence of 1 bytes from index 0");  // a surrogate
  EXPECT_EQ(utf8_error("\xC0\xAF"), "invalid utf-8 sequence of 1 bytes from index 0");      // overlong
  // Each bad sequence becomes one U+FFFD, even the two-byte E2 82. The literal is split because
  // `b` would otherwise be read as another digit of `\xFF`.
  EXPECT_EQ(utf8_lossy("a\xFF"
                       "b\xE2\x82"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

TEST(RequestLine, SplitsOnUnicodeWhiteSpaceRuns) {
  EXPECT_EQ(split_tokens("GET  /health\tHTTP/1.1"), (std::vector<std::string>{"GET", "/health", "HTTP/1.1"}));
  // C2 A0 is a no-break space and E3 80 80 an ideographic space, so separators may be several
  // bytes long.
  EXPECT_EQ(split_tokens("GET\xC2\xA0/x\xE3\x80\x80y"), (std::vector<std::string>{"GET", "/x", "y"}));
  EXPECT_EQ(split_tokens(""), std::vector<std::string>{});
  EXPECT_EQ(first_line("GET / HTTP/1.1\r\nHost: x\r\n"), "GET / HTTP/1.1");
  EXPECT_EQ(first_line("no line end"), "no line end");
}

}  // namespace
}  // namespace tessary::http
