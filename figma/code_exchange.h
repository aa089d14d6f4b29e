#pragma once

#include <string>

#include "core/result.h"

namespace tessary::figma {

// Trades an authorization code for Figma's token object. Success carries the token answer's
// JSON text; failure the exact failure text. Blocking; no overall time limit.
Result<std::string> exchange_oauth_code(const std::string& client_id, const std::string& client_secret,
                                        const std::string& redirect_uri, const std::string& code);

}  // namespace tessary::figma
