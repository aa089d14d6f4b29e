#pragma once

#include <string>
#include <string_view>

#include "foundation/result.h"

namespace tessary::figma {

// "429 Too Many Requests": the three-digit code, one blank and the registered reason phrase,
// or "<unknown status code>" for a code without one. Every Figma failure text and diagnostic
// line shows statuses this way.
[[nodiscard]] std::string status_text(long code);

// The kind of failure a Figma answer's status is: 401 and 403 Figma refusing the token, 404 what
// was asked for not there, 429 Figma asking to wait; any other is ours to report as it is.
[[nodiscard]] ErrorKind kind_of_status(long code);

// A failure for a Figma answer that was not a success, with its text; a 429 carries the wait its
// Retry-After header asks for (`retry_after`, when it holds whole seconds).
[[nodiscard]] Error answer_failure(long code, std::string text, std::string_view retry_after = {});

}  // namespace tessary::figma
