#pragma once

#include <string>
#include <vector>

namespace tessary {

// Settings of the implementation: environment variables over build-time defaults. Read on
// every call so tests can point a running process at the fake Figma service.
std::string figma_api_base();          // TESSARY_FIGMA_API_BASE, default https://api.figma.com
std::string figma_oauth_url();         // TESSARY_FIGMA_OAUTH_URL, default https://www.figma.com/oauth
std::string figma_client_id();         // TESSARY_FIGMA_CLIENT_ID, default: build setting
std::string figma_client_secret();     // TESSARY_FIGMA_CLIENT_SECRET, default: build setting
std::vector<std::string> allowed_extra_origins();  // TESSARY_ALLOWED_ORIGINS, comma separated

}  // namespace tessary
