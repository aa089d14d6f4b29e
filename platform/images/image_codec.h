#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/result.h"

namespace tessary {

// The longest side of a kept thumbnail, in pixels.
inline constexpr int kThumbnailSide = 640;

// The largest picture decoded: longer sides or more pixels are refused from the file's header,
// before any decoding, so a small file claiming a huge picture costs nothing.
inline constexpr int64_t kMostPictureSide = 16'384;
inline constexpr int64_t kMostPicturePixels = 40'000'000;

struct PictureSize {
  int64_t width = 0;
  int64_t height = 0;
};

// The size a PNG or JPEG file's header gives, read without decoding; nothing when the bytes
// hold no such header.
[[nodiscard]] std::optional<PictureSize> picture_size(std::string_view image_bytes);

// A decoded picture, three bytes (R, G, B) a pixel, row after row.
struct RgbPixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

// The pixels of a PNG or JPEG at its own size, any transparency dropped (the colours kept as
// stored); the limits above hold, and at most two pictures are decoded at a time.
[[nodiscard]] Result<RgbPixels> decode_rgb(std::string_view image_bytes);

// Turns a PNG or JPEG file's bytes into a compact JPEG no larger than kThumbnailSide on its long
// side, transparency laid on white. Anything else, a picture over the limits above, or an image
// that does not decode, fails. At most two pictures are decoded at a time, whatever the caller.
[[nodiscard]] Result<std::string> compact_thumbnail(std::string_view image_bytes);

}  // namespace tessary
