#pragma once

#include <string_view>

namespace tessary::library {

// The recency bonus of a search result: the update time's milliseconds / 10^13, never below 0,
// and 0 when the time cannot be read. It only orders frames of equal relevance, newer first.
[[nodiscard]] double recency_bonus(std::string_view updated_at);

}  // namespace tessary::library
