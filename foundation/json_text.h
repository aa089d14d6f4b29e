#pragma once

#include <string>
#include <string_view>

#include "foundation/result.h"

namespace tessary {

// Appends `text` as a JSON string, written the way JavaScript's JSON.stringify writes it: quotes,
// backslashes and every control character escaped (\b \f \n \r \t, the others as \u00xx).
// Ill-formed UTF-8 becomes U+FFFD, so the result is always valid JSON.
void append_json_string(std::string& out, std::string_view text);
[[nodiscard]] std::string json_string(std::string_view text);

// A failure as the page reads it: {"kind":"rateLimited","message":…,"retryAfter":30}.
[[nodiscard]] std::string error_json(const Error& failure);

// Appends a number as JSON: integers without a fraction, others in their shortest form; null
// for values JSON cannot hold.
void append_json_number(std::string& out, double value);

}  // namespace tessary
