#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessary {

// One character of UTF-8 at `at`, read by the Unicode standard's table of well-formed
// sequences. An ill-formed one covers its maximal subpart, the bytes one U+FFFD replaces; an
// incomplete one is a well-formed start cut off by the end of the text.
struct Utf8Char {
  enum class Kind { kValid, kInvalid, kIncomplete } kind;
  size_t length;
};
[[nodiscard]] Utf8Char read_utf8_char(std::string_view text, size_t at);

// The length of the well-formed UTF-8 character at `at`, or 0 when the bytes there are not one.
[[nodiscard]] inline size_t utf8_char_length(std::string_view text, size_t at) {
  if (static_cast<unsigned char>(text[at]) < 0x80) return 1;
  Utf8Char read = read_utf8_char(text, at);
  return read.kind == Utf8Char::Kind::kValid ? read.length : 0;
}

// The code point of the well-formed character of `length` bytes at `at`.
[[nodiscard]] inline char32_t utf8_code_point(std::string_view text, size_t at, size_t length) {
  auto byte = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[at + i])); };
  switch (length) {
    case 2:
      return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3:
      return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    case 4:
      return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    default:
      return byte(0);
  }
}

// UTF-8 with every maximal ill-formed subsequence replaced by U+FFFD.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

}  // namespace tessary
