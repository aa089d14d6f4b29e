#pragma once

#include <string>

// Where Figma is and who the app is to it: environment variables over build-time defaults.
namespace tessary::figma {

std::string api_base();       // TESSARY_FIGMA_API_BASE, default https://api.figma.com
std::string oauth_url();      // TESSARY_FIGMA_OAUTH_URL, default https://www.figma.com/oauth
std::string client_id();      // TESSARY_FIGMA_CLIENT_ID, default: build setting
std::string client_secret();  // TESSARY_FIGMA_CLIENT_SECRET, default: build setting

// Where Figma sends the browser back after consent: the login service's callback. The
// authorization address and the code exchange must name the same value.
inline constexpr const char* kLoginRedirectUri = "http://127.0.0.1:8787/api/auth/figma/callback";

// The address that asks the designer to let the app read their files, for a login `state`.
[[nodiscard]] std::string authorization_url(const std::string& state);

}  // namespace tessary::figma
