#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessary::library {

// Now as the library writes it: ISO-8601 in UTC with milliseconds and a trailing "Z".
[[nodiscard]] std::string now_timestamp();
[[nodiscard]] std::string timestamp_of(int64_t milliseconds_since_epoch);

// Milliseconds since the epoch of an ISO-8601 timestamp, read the way JavaScript's Date.parse
// reads its ISO forms: date-only forms in UTC, date-times without an offset in local time, a
// day past the month's end carried into the next. Nothing for text in any other form.
[[nodiscard]] std::optional<double> parse_timestamp_ms(std::string_view text);

// The recency bonus of a search result: the update time's milliseconds / 10^13, never below 0,
// and 0 when the time cannot be read. It only orders frames of equal relevance, newer first.
[[nodiscard]] double recency_bonus(std::string_view updated_at);

}  // namespace tessary::library
