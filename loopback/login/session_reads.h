#pragma once

#include <functional>
#include <string>

#include "figma/figma_token.h"
#include "foundation/result.h"
#include "loopback/login/session_store.h"

namespace tessary {

// The text a read answers with once a session's sign-in cannot be renewed.
inline constexpr char kSignInExpired[] = "Your Figma sign-in has expired. Sign in again.";

using FigmaRead = std::function<Result<std::string>(const figma::FigmaToken& token, const std::string& path)>;
using TokenRefresh = std::function<Result<std::string>(const std::string& refresh_token)>;

// Reads a Figma path for a session and keeps its OAuth token valid: the token is refreshed
// first when it expires within five minutes, and refreshed and the read tried once more when
// Figma refuses it. When Figma refuses the refresh, the session is marked expired and the read
// fails with kSignInExpired; a refresh that cannot reach Figma fails the read as it is.
Result<std::string> read_for_session(SessionStore& sessions, SessionCredential credential, const std::string& path,
                                     const FigmaRead& read, const TokenRefresh& refresh);

// True for the failure read_for_session gives once a session's sign-in has expired.
// The failure of a read whose sign-in has run out and could not be renewed.
[[nodiscard]] Error sign_in_expired();

}  // namespace tessary
