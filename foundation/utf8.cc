#include "foundation/utf8.h"

namespace tessary {

Utf8Char read_utf8_char(std::string_view text, size_t at) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) return {Utf8Char::Kind::kValid, 1};
  size_t width = (lead >= 0xC2 && lead <= 0xDF)   ? 2
                 : (lead >= 0xE0 && lead <= 0xEF) ? 3
                 : (lead >= 0xF0 && lead <= 0xF4) ? 4
                                                  : 0;
  if (width == 0) return {Utf8Char::Kind::kInvalid, 1};
  // The second byte's range excludes overlong forms, surrogate halves and code points past U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  for (size_t k = 1; k < width; ++k) {
    if (at + k >= text.size()) return {Utf8Char::Kind::kIncomplete, text.size() - at};
    unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
    if (byte(at + k) < lo || byte(at + k) > hi) return {Utf8Char::Kind::kInvalid, k};
  }
  return {Utf8Char::Kind::kValid, width};
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    // Runs of ASCII are copied whole; most text is nearly all ASCII.
    size_t run = i;
    while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
    out.append(bytes.data() + i, run - i);
    i = run;
    if (i >= bytes.size()) break;
    Utf8Char read = read_utf8_char(bytes, i);
    if (read.kind == Utf8Char::Kind::kValid) {
      out.append(bytes.data() + i, read.length);
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += read.length;
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    size_t length = utf8_char_length(bytes, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace tessary
