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

// UTF-8 with every maximal ill-formed subsequence replaced by U+FFFD.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

}  // namespace tessary
