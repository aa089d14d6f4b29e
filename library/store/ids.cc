#include "library/store/ids.h"

#include <sys/random.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

#include "foundation/utf8.h"

namespace tessary::library {
namespace {

constexpr std::array<const char*, 6> kPlaceholderColours = {"#6ee7b7", "#93c5fd", "#fda4af",
                                                            "#fcd34d", "#c4b5fd", "#67e8f9"};
constexpr std::string_view kGradientStart = "linear-gradient(135deg, ";

void random_bytes(uint8_t* out, size_t size) {
  size_t filled = 0;
  while (filled < size) {
    ssize_t got = getrandom(out + filled, size - filled, 0);
    if (got <= 0) break;
    filled += static_cast<size_t>(got);
  }
  if (filled < size) {
    thread_local std::mt19937_64 fallback{std::random_device{}()};
    for (; filled < size; ++filled) out[filled] = static_cast<uint8_t>(fallback());
  }
}

}  // namespace

std::string file_row_id(std::string_view workspace_id, std::string_view file_key) {
  std::string id = "file-";
  id.append(workspace_id).append("-").append(file_key);
  return id;
}

std::string node_row_id(std::string_view file_id, std::string_view node_id) {
  std::string id(file_id);
  id.append("-").append(node_id);
  return id;
}

std::string new_event_id(std::string_view prefix) {
  uint8_t bytes[16];
  random_bytes(bytes, sizeof bytes);
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  std::string id(prefix);
  id.append("-").append(text);
  return id;
}

std::string placeholder_thumb(std::string_view node_id) {
  // JavaScript counts a string's length, and reads its first unit, in UTF-16.
  size_t units = 0;
  uint32_t first = 0;
  for (size_t i = 0; i < node_id.size();) {
    size_t length = utf8_char_length(node_id, i);
    uint32_t code = 0xFFFD;
    if (length == 0) {
      length = 1;
    } else if (length == 1) {
      code = static_cast<unsigned char>(node_id[i]);
    } else {
      code = static_cast<unsigned char>(node_id[i]) & (0xFF >> (length + 1));
      for (size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(node_id[i + k]) & 0x3F);
    }
    if (units == 0) first = code >= 0x10000 ? 0xD800 + ((code - 0x10000) >> 10) : code;
    units += code >= 0x10000 ? 2 : 1;
    i += length;
  }
  std::string thumb(kGradientStart);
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
