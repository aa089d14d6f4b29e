#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessary {

// Times as the app writes them, in the library's rows and its other files: ISO-8601 in UTC with
// milliseconds and a trailing "Z".
[[nodiscard]] std::string now_timestamp();
[[nodiscard]] std::string timestamp_of(int64_t milliseconds_since_epoch);

// Milliseconds since the epoch of an ISO-8601 timestamp, read the way JavaScript's Date.parse
// reads its ISO forms: date-only forms in UTC, date-times without an offset in local time, a
// day past the month's end carried into the next. Nothing for text in any other form.
[[nodiscard]] std::optional<double> parse_timestamp_ms(std::string_view text);

}  // namespace tessary
