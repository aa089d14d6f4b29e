#pragma once

#include <cmath>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/result.h"

namespace tessary::library {

// An indexed-file payload read from its JSON text: what a save stores of the file, its pages and
// their frames. Texts are views into the JSON text where it held no escapes, so the text must
// outlive the payload; absent numbers are NaN.
struct PayloadFrame {
  std::string_view id, name, type, text, thumb, figma_url, hash, parent_id, section_name;
  bool has_hash = false, has_parent_id = false, has_section_name = false;
  double x = NAN, y = NAN, width = NAN, height = NAN, sort_order = NAN;
  uint32_t first_tag = 0, tag_count = 0;  // in Payload::tags
};

struct PayloadPage {
  std::string_view id, name;
  double sort_order = NAN;                    // stored as given; absent is null
  double frame_count = NAN;                   // the page's count as last known from Figma, if the payload gives it
  uint32_t first_frame = 0, frame_total = 0;  // in Payload::frames
};

struct Payload {
  std::string_view file_key, file_name, cover;
  bool has_cover = false;
  bool partial = false;  // only when the payload's `partial` is exactly true
  std::vector<PayloadPage> pages;
  std::vector<PayloadFrame> frames;
  std::vector<std::string_view> tags;
  std::deque<std::string> unescaped;  // texts that held escapes, decoded
};

// Room a JSON text needs past its end for the reader; `read_payload` makes it when it is missing.
inline constexpr size_t kPayloadPadding = 64;

// Reads a payload from the JSON text that starts at `offset` of `buffer`, which it views and must
// outlive it. Every field the save stores is checked: a JSON error gives "Invalid JSON: …", a
// field of the wrong kind "Invalid payload: <where> must be …".
[[nodiscard]] Result<Payload> read_payload(std::string& buffer, size_t offset = 0);

}  // namespace tessary::library
