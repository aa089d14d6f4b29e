#pragma once

#include <string>

#include "core/result.h"

namespace tessary::figma {

// One paced, cached GET on behalf of a login session: the request gate, the call, the
// diagnostic line, the response cache. Blocking (the gate sleeps in the calling thread).
Result<std::string> figma_get_with_token(const std::string& access_token, const std::string& path);

}  // namespace tessary::figma
