#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessary {

// Standard base64 with "=" padding (RFC 4648 section 4): HTTP Basic credentials.
[[nodiscard]] std::string base64_encode(std::string_view bytes);

// Standard base64, padded or not; nothing when the text holds anything else.
[[nodiscard]] std::optional<std::string> base64_decode(std::string_view text);

// base64url without padding (RFC 4648 section 5): response cache file names.
[[nodiscard]] std::string base64url_encode_unpadded(std::string_view bytes);

}  // namespace tessary
