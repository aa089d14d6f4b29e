#pragma once

#include <string>

#include "core/result.h"

namespace tessary::figma {

// Where Figma sends the browser back after consent: the login service's callback. The
// authorization address and the code exchange must name the same value.
inline constexpr const char* kLoginRedirectUri = "http://127.0.0.1:8787/api/auth/figma/callback";

// Trades an authorization code for Figma's token object. Success carries the token answer's
// JSON text; failure the exact failure text. Blocking; no overall time limit.
Result<std::string> exchange_oauth_code(const std::string& client_id, const std::string& client_secret,
                                        const std::string& redirect_uri, const std::string& code);

// The login service's exchange: the client id and
// secret from the settings, and the login service's own callback as the redirect URI.
Result<std::string> figma_exchange_oauth_code_internal(const std::string& code);

}  // namespace tessary::figma
