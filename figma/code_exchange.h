#pragma once

#include <string>

#include "foundation/result.h"

namespace tessary::figma {

// Trades an authorization code for Figma's token object. Success carries the token answer's
// JSON text; failure the exact failure text. Blocking; no overall time limit.
Result<std::string> exchange_oauth_code(const std::string& client_id, const std::string& client_secret,
                                        const std::string& redirect_uri, const std::string& code);

// Trades an OAuth session's refresh token for a new access token: Figma's answer (the new
// `access_token` and its `expires_in`) as JSON text, or the failure text. Blocking.
Result<std::string> refresh_oauth_token(const std::string& client_id, const std::string& client_secret,
                                        const std::string& refresh_token);
// The same with the client id and secret from the settings.
Result<std::string> figma_refresh_oauth_token_internal(const std::string& refresh_token);

// The login service's exchange: the client id and
// secret from the settings, and the login service's own callback as the redirect URI.
Result<std::string> figma_exchange_oauth_code_internal(const std::string& code);

}  // namespace tessary::figma
