/*
 * Writes a token's complete header line, name included; tokens not marked personal share the
 * bearer form.
 */
#include "figma/figma_token.h"

namespace tessary::figma {

std::string bearer_header(std::string_view access_token) {
  std::string header = "Authorization: Bearer ";
  header += access_token;
  return header;
}

std::string token_header(const FigmaToken& token) {
  if (!token.personal) return bearer_header(token.value);
  return "X-Figma-Token: " + token.value;
}

}  // namespace tessary::figma
