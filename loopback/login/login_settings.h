#pragma once

#include <string>
#include <vector>

namespace tessary {

// Origins besides the app's own page allowed to read the login service's answers:
// TESSARY_ALLOWED_ORIGINS, comma separated.
std::vector<std::string> allowed_extra_origins();

}  // namespace tessary
