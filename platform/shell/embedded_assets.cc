/*
 * Finds the embedded file for a URI path and decompresses it into a new string on each call,
 * keeping no cache.
 */
#include "platform/shell/embedded_assets.h"

#include <brotli/decode.h>

namespace tessary {

std::optional<AssetResponse> load_embedded_asset(std::string_view uri_path) {
  // Cutting comes before the empty check, so "?x=1" becomes "" and then "/index.html".
  if (auto cut = uri_path.find_first_of("?#"); cut != std::string_view::npos) uri_path = uri_path.substr(0, cut);
  if (uri_path.empty() || uri_path == "/") uri_path = "/index.html";
  for (const auto& asset : embedded_assets()) {
    if (asset.path != uri_path) continue;
    AssetResponse response;
    response.content_type = std::string(asset.content_type);
    response.body.resize(asset.original_size);
    // Goes in as the room available and comes back as the bytes written, which must equal
    // original_size exactly.
    size_t decoded_size = response.body.size();
    auto status = BrotliDecoderDecompress(asset.size, asset.data, &decoded_size,
                                          reinterpret_cast<uint8_t*>(response.body.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != asset.original_size) return std::nullopt;
    return response;
  }
  return std::nullopt;
}

}  // namespace tessary
