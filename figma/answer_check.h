#pragma once

#include <string>

#include "foundation/result.h"

namespace tessary::figma {

// Passes `text` on when it is exactly one JSON value (surrounding whitespace allowed);
// otherwise fails with the JSON reader's own description of the first error. Checks without
// building the value, so a whole Figma file costs one pass and no tree.
[[nodiscard]] Result<std::string> checked_json(std::string text);

}  // namespace tessary::figma
