/*
 * Looks up the Figma addresses and the app's credentials through env_or on each call, storing
 * nothing here, and joins them into the login address.
 */
#include "figma/settings.h"

#include "figma/url_encoding.h"
#include "foundation/environment.h"

#ifndef TESSARY_DEFAULT_CLIENT_ID
#define TESSARY_DEFAULT_CLIENT_ID ""
#endif
#ifndef TESSARY_DEFAULT_CLIENT_SECRET
#define TESSARY_DEFAULT_CLIENT_SECRET ""
#endif

namespace tessary::figma {
namespace {
// The scopes the app asks for, as Figma's authorization page takes them: blank-separated.
constexpr char kScopes[] = "current_user:read%20file_content:read%20file_metadata:read";
}  // namespace

// Only this base loses a trailing slash; oauth_url is used as given, with "?" put straight after
// it.
std::string api_base() { return without_trailing_slash(env_or("TESSARY_FIGMA_API_BASE", "https://api.figma.com")); }
std::string oauth_url() { return env_or("TESSARY_FIGMA_OAUTH_URL", "https://www.figma.com/oauth"); }
std::string client_id() { return env_or("TESSARY_FIGMA_CLIENT_ID", TESSARY_DEFAULT_CLIENT_ID); }
std::string client_secret() { return env_or("TESSARY_FIGMA_CLIENT_SECRET", TESSARY_DEFAULT_CLIENT_SECRET); }

// Only the redirect address is encoded here. kScopes already holds %20, which a second encoding
// would turn into %2520, and `state` must arrive ready for a URL.
std::string authorization_url(const std::string& state) {
  return oauth_url() + "?client_id=" + client_id() + "&redirect_uri=" + form_urlencode(kLoginRedirectUri) +
         "&scope=" + kScopes + "&state=" + state + "&response_type=code";
}

}  // namespace tessary::figma
