#pragma once

#include <string>

namespace tessary::figma {

// "429 Too Many Requests": the three-digit code, one blank and the registered reason phrase,
// or "<unknown status code>" for a code without one. Every Figma failure text and diagnostic
// line shows statuses this way.
[[nodiscard]] std::string status_text(long code);

}  // namespace tessary::figma
