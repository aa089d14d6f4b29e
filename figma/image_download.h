#pragma once

#include <string>
#include <utility>

#include "foundation/result.h"

namespace tessary::figma {

// Fetches a rendered picture's bytes: {HTTP status, body}. Only links on Figma's image hosts are
// fetched (see is_figma_image_link); anything else fails without a request.
[[nodiscard]] Result<std::pair<long, std::string>> download_image(const std::string& link);

}  // namespace tessary::figma
