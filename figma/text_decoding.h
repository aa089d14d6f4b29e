#pragma once

#include <string>
#include <string_view>

namespace tessary::figma {

// The body of an HTTP answer as UTF-8 text, decoded with the character set that the
// Content-Type names (UTF-8 when it names none or one the system does not know). Malformed
// sequences become U+FFFD instead of failing the answer.
[[nodiscard]] std::string decode_body_text(std::string_view bytes, std::string_view content_type);

// The charset parameter of a Content-Type value, lower-cased and unquoted; empty when absent.
[[nodiscard]] std::string content_type_charset(std::string_view content_type);

}  // namespace tessary::figma
