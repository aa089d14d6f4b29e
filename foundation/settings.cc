#include "foundation/settings.h"

#include <cstdlib>
#include <sstream>

#ifndef TESSARY_DEFAULT_CLIENT_ID
#define TESSARY_DEFAULT_CLIENT_ID ""
#endif
#ifndef TESSARY_DEFAULT_CLIENT_SECRET
#define TESSARY_DEFAULT_CLIENT_SECRET ""
#endif

namespace tessary {
namespace {
std::string env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return (value != nullptr && value[0] != '\0') ? std::string(value) : std::string(fallback);
}

std::string without_trailing_slash(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}
}  // namespace

std::string figma_api_base() {
  return without_trailing_slash(env_or("TESSARY_FIGMA_API_BASE", "https://api.figma.com"));
}
std::string figma_oauth_url() { return env_or("TESSARY_FIGMA_OAUTH_URL", "https://www.figma.com/oauth"); }
std::string figma_client_id() { return env_or("TESSARY_FIGMA_CLIENT_ID", TESSARY_DEFAULT_CLIENT_ID); }
std::string figma_client_secret() {
  return env_or("TESSARY_FIGMA_CLIENT_SECRET", TESSARY_DEFAULT_CLIENT_SECRET);
}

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
