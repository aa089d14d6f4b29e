#pragma once

#include <string>
#include <string_view>

namespace tessary::figma {

// A token Tessary reads Figma with: an OAuth access token, sent as a bearer token, or a
// personal access token, sent in the X-Figma-Token header as Figma asks of those.
struct FigmaToken {
  std::string value;
  bool personal = false;
};

// The request header that carries a bearer token.
[[nodiscard]] std::string bearer_header(std::string_view access_token);
// The request header that carries the token.
[[nodiscard]] std::string token_header(const FigmaToken& token);

}  // namespace tessary::figma
