#pragma once

#include <string>

#include "figma/figma_token.h"
#include "foundation/result.h"

namespace tessary::figma {

class RequestGate;

// One paced, cached GET on behalf of a login session: the request gate, the call, the
// diagnostic line, the response cache. Blocking (the gate sleeps in the calling thread).
Result<std::string> figma_get_with_token(const FigmaToken& token, const std::string& path);

// The same through a gate of the caller's (tests run it in virtual time).
Result<std::string> figma_get_with_token(RequestGate& gate, const FigmaToken& token, const std::string& path);

}  // namespace tessary::figma
