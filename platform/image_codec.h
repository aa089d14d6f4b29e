#pragma once

#include <string>
#include <string_view>

#include "foundation/result.h"

namespace tessary {

// The longest side of a kept thumbnail, in pixels.
inline constexpr int kThumbnailSide = 640;

// Turns a PNG or JPEG file's bytes into a compact JPEG no larger than kThumbnailSide on its long
// side, transparency laid on white. Anything else, or an image that does not decode, fails.
[[nodiscard]] Result<std::string> compact_thumbnail(std::string_view image_bytes);

}  // namespace tessary
