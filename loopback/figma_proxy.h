#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "loopback/session_store.h"

namespace tessary {

struct ProxyAnswer {
  std::string_view status;
  std::string body;
};

using FigmaGet = std::function<Result<std::string>(const std::string& token, const std::string& path)>;

// The "/api/figma/" endpoints: the session's token first, then the endpoint, its values and
// the Figma API path, fetched with `get`.
ProxyAnswer figma_proxy_answer(std::string_view target, SessionStore& sessions, const FigmaGet& get);

}  // namespace tessary
