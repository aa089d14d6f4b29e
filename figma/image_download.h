#pragma once

#include <string>
#include <utility>

#include "foundation/result.h"

namespace tessary::figma {

// Fetches a rendered picture's bytes: {HTTP status, body}. Only secure links are fetched, and
// links to the Figma API's own host (the test service); anything else fails without a request.
[[nodiscard]] Result<std::pair<long, std::string>> download_image(const std::string& link);

}  // namespace tessary::figma
