#pragma once

#include <string>
#include <string_view>

namespace tessary::figma {

// Standard base64 with "=" padding (RFC 4648 section 4): HTTP Basic credentials.
[[nodiscard]] std::string base64_encode(std::string_view bytes);

// base64url without padding (RFC 4648 section 5): response cache file names.
[[nodiscard]] std::string base64url_encode_unpadded(std::string_view bytes);

}  // namespace tessary::figma
