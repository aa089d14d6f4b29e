/*
 * Checks that a text is exactly one JSON value and describes the first syntax error with its line
 * and column. A cursor moves over the text: value() reads a scalar, or opens a container and reads
 * its first item, while run() handles commas, later items and closing brackets with a stack of
 * open containers. A failing step records its message and returns false up the chain. UTF-8
 * validity is not judged; bytes of 0x80 and above in strings pass.
 */
#include "loopback/json_check.h"

#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessary {
namespace {

// Line and column (both from 1, columns in bytes) of a byte offset.
std::string position_text(std::string_view text, size_t offset) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

bool is_space(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex(unsigned char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A single-pass, allocation-light JSON validator. It never builds a document and keeps its
// nesting on a small heap stack, so a payload costs only its own bytes and hostile nesting is
// refused at the limit instead of exhausting the thread's stack.
class Validator {
 public:
  explicit Validator(std::string_view text) : text_(text), p_(text.data()), end_(text.data() + text.size()) {}

  // Returns nothing for valid text. For [1,{"a":2}], value() opens the array and reads 1; the
  // comma leads to a value() that opens the object and reads its member; "}" and "]" then pop one
  // level each.
  std::optional<std::string> run() {
    skip_space();
    if (!value()) return error_;
    // After the top-level value, only white space may follow.
    for (;;) {
      skip_space();
      if (p_ == end_) {
        if (stack_.empty()) return std::nullopt;
        return fail_eof(stack_.back() ? "an object" : "an array");
      }
      if (stack_.empty()) return fail("trailing characters after the JSON value");
      // Inside a container: after a member or element.
      bool in_object = stack_.back();
      char c = *p_;
      if (c == ',') {
        ++p_;
        // After a comma an item must follow, so [1,] fails in value() and {"a":1,} in key().
        skip_space();
        if (in_object && !key()) return error_;
        if (!value()) return error_;
      } else if (c == (in_object ? '}' : ']')) {
        ++p_;
        stack_.pop_back();
      } else {
        return fail(in_object ? "expected `,` or `}`" : "expected `,` or `]`");
      }
    }
  }

 private:
  std::string fail(std::string_view what) {
    error_ = std::string(what) + " at " + position_text(text_, static_cast<size_t>(p_ - text_.data()));
    return error_;
  }
  // Moves the cursor to the end because fail() takes the position from p_: "[1" is reported at
  // column 3, one past the last byte.
  std::string fail_eof(std::string_view what) {
    p_ = end_;
    return fail("unexpected end of input while parsing " + std::string(what));
  }

  void skip_space() {
    while (p_ < end_ && is_space(static_cast<unsigned char>(*p_))) ++p_;
  }

  // One value; an opening bracket only pushes the container (its contents are read by run()).
  bool value() {
    if (p_ == end_) return fail_eof("a value"), false;
    switch (*p_) {
      case '{':
      case '[': {
        bool object = *p_ == '{';
        // Checked before the push, so the stack never outgrows the limit; an empty container at
        // that depth is refused too.
        if (stack_.size() >= kMaxJsonDepth) {
          fail("nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
          return false;
        }
        ++p_;
        skip_space();
        // An empty container is finished here without a push, because a pushed one must have a
        // first item.
        if (p_ < end_ && *p_ == (object ? '}' : ']')) {
          ++p_;
          return true;
        }
        stack_.push_back(object);
        // The first item is read by recursion, so "[[[" adds a call per level; the depth check
        // above bounds that.
        if (object) return key() && value();
        return value();
      }
      case '"':
        return string();
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  // A member's key and colon, with the white space around them.
  bool key() {
    if (p_ == end_) return fail_eof("an object"), false;
    if (*p_ != '"') return fail("expected a string key"), false;
    if (!string()) return false;
    skip_space();
    if (p_ == end_) return fail_eof("an object"), false;
    if (*p_ != ':') return fail("expected `:`"), false;
    ++p_;
    skip_space();
    return true;
  }

  bool literal(std::string_view word) {
    // Only the prefix is matched: "truex" passes here and run() refuses the "x".
    if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) {
      fail("invalid literal");
      return false;
    }
    p_ += word.size();
    return true;
  }

  bool number() {
    const char* start = p_;
    if (p_ < end_ && *p_ == '-') ++p_;
    if (p_ == end_) return fail_eof("a number"), false;
    if (*p_ == '0') {
      // A leading zero ends the integer part: for "01" the number stops after the 0 and run()
      // refuses the 1.
      ++p_;
    } else if (is_digit(static_cast<unsigned char>(*p_))) {
      while (p_ < end_ && is_digit(static_cast<unsigned char>(*p_))) ++p_;
    } else {
      p_ = start;
      return fail("expected a value"), false;
    }
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !is_digit(static_cast<unsigned char>(*p_))) return fail("invalid number"), false;
      while (p_ < end_ && is_digit(static_cast<unsigned char>(*p_))) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !is_digit(static_cast<unsigned char>(*p_))) return fail("invalid number"), false;
      while (p_ < end_ && is_digit(static_cast<unsigned char>(*p_))) ++p_;
    }
    return true;
  }

  // Skips plain string bytes: everything but '"', '\\' and control characters.
  void skip_plain() {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i control = _mm_set1_epi8(0x1F);
    // Whole blocks only, so a load never reads past the end; the byte loop below takes the rest.
    while (end_ - p_ >= 16) {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
      // The unsigned maximum of a byte and 0x1F equals 0x1F only for bytes up to 0x1F; a signed
      // comparison would also catch bytes from 0x80 up.
      __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                                     _mm_cmpeq_epi8(_mm_max_epu8(chunk, control), control));
      int mask = _mm_movemask_epi8(special);
      if (mask != 0) {
        // Bit i of the mask stands for byte i, so the trailing zeros count the plain bytes before
        // the first special one: for abc" the lowest set bit is 3 and p_ moves by 3.
        p_ += __builtin_ctz(static_cast<unsigned>(mask));
        return;
      }
      p_ += 16;
    }
#endif
    while (p_ < end_) {
      auto c = static_cast<unsigned char>(*p_);
      if (c == '"' || c == '\\' || c < 0x20) return;
      ++p_;
    }
  }

  bool string() {
    ++p_;  // the opening quote
    for (;;) {
      skip_plain();
      if (p_ == end_) return fail_eof("a string"), false;
      auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return fail("control character in a string"), false;
      // An escape.
      ++p_;
      if (p_ == end_) return fail_eof("a string"), false;
      switch (*p_) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
          ++p_;
          break;
        case 'u':
          // p_ is on the "u", so the digits are p_[1] to p_[4] and 5 steps pass the escape. Each
          // position is bounds-checked before it is read. Surrogate pairs are not matched up.
          for (int i = 1; i <= 4; ++i) {
            if (p_ + i >= end_) return fail_eof("a string"), false;
            if (!is_hex(static_cast<unsigned char>(p_[i]))) {
              p_ += i;
              return fail("invalid \\u escape"), false;
            }
          }
          p_ += 5;
          break;
        default:
          return fail("invalid escape"), false;
      }
    }
  }

  std::string_view text_;
  const char* p_;
  const char* end_;
  std::vector<bool> stack_;  // true: object, false: array
  std::string error_;
};
}  // namespace

std::optional<std::string> json_syntax_error(std::string_view text) {
  return Validator(text).run();
}

}  // namespace tessary
