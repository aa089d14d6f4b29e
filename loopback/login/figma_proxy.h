#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "foundation/result.h"
#include "loopback/login/session_store.h"

namespace tessary {

struct ProxyAnswer {
  std::string_view status;
  std::string body;
};

// Fetches a Figma API path on behalf of a session.
using SessionGet = std::function<Result<std::string>(const SessionCredential& session, const std::string& path)>;

// The "/api/figma/" endpoints: the session first, then the endpoint, its values and the Figma
// API path, fetched with `get`. A session whose sign-in has expired answers 401 saying so.
ProxyAnswer figma_proxy_answer(std::string_view target, SessionStore& sessions, const SessionGet& get);

}  // namespace tessary
