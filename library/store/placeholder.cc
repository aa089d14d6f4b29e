/*
 * Builds a gradient for a frame from its node id and recognises such gradients again. Both
 * functions share the colour table and the gradient's start and end, so changing any of these also
 * changes which stored thumbnails are recognised.
 */
#include "library/store/placeholder.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "foundation/utf8.h"

namespace tessary::library {
namespace {

constexpr std::array<const char*, 6> kPlaceholderColours = {"#6ee7b7", "#93c5fd", "#fda4af",
                                                            "#fcd34d", "#c4b5fd", "#67e8f9"};
constexpr std::string_view kGradientStart = "linear-gradient(135deg, ";

}  // namespace

std::string placeholder_thumb(std::string_view node_id) {
  // JavaScript counts a string's length, and reads its first unit, in UTF-16.
  size_t units = 0;
  uint32_t first = 0;
  for (size_t i = 0; i < node_id.size();) {
    size_t length = utf8_char_length(node_id, i);
    uint32_t code = 0xFFFD;
    // A byte that starts no valid character counts as one U+FFFD unit and is stepped over alone,
    // so the loop always moves on.
    if (length == 0) {
      length = 1;
    } else if (length == 1) {
      code = static_cast<unsigned char>(node_id[i]);
    } else {
      // The mask strips the length bits of the lead byte, and each following byte adds six bits:
      // C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
      code = static_cast<unsigned char>(node_id[i]) & (0xFF >> (length + 1));
      for (size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(node_id[i + k]) & 0x3F);
    }
    // Above U+FFFF the first unit is the high surrogate: U+1F600 gives 0xD83D and counts as two
    // units.
    if (units == 0) first = code >= 0x10000 ? 0xD800 + ((code - 0x10000) >> 10) : code;
    units += code >= 0x10000 ? 2 : 1;
    i += length;
  }
  std::string thumb(kGradientStart);
  // For "1:2" there are 3 units and the first is 49, so 52 % 6 = 4 picks "#c4b5fd". An empty id
  // picks the first colour.
  thumb.append(kPlaceholderColours[(units + first) % kPlaceholderColours.size()]).append(", #111827 72%)");
  return thumb;
}

bool is_placeholder_thumb(std::string_view thumb) {
  if (!thumb.starts_with(kGradientStart)) return false;
  thumb.remove_prefix(kGradientStart.size());
  for (const char* colour : kPlaceholderColours) {
    std::string_view rest = thumb;
    if (rest.starts_with(colour) && rest.substr(std::strlen(colour)) == ", #111827 72%)") return true;
  }
  return false;
}

}  // namespace tessary::library
