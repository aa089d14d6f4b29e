#include "loopback/login/login_settings.h"

#include <sstream>

#include "foundation/environment.h"

namespace tessary {

std::vector<std::string> allowed_extra_origins() {
  std::vector<std::string> origins;
  std::stringstream list(env_or("TESSARY_ALLOWED_ORIGINS", ""));
  std::string item;
  while (std::getline(list, item, ',')) {
    size_t start = item.find_first_not_of(" \t");
    size_t end = item.find_last_not_of(" \t");
    if (start == std::string::npos) continue;
    origins.push_back(without_trailing_slash(item.substr(start, end - start + 1)));
  }
  return origins;
}

}  // namespace tessary
