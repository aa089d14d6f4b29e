#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessary {

// One interface file compiled into the binary, Brotli-compressed.
struct EmbeddedAsset {
  std::string_view path;          // "/index.html", "/assets/index-1a2b.js"
  std::string_view content_type;  // "text/html; charset=utf-8"
  const unsigned char* data;
  size_t size;
  size_t original_size;
};

// Generated at build time from the interface build output.
std::span<const EmbeddedAsset> embedded_assets();

struct AssetResponse {
  std::string content_type;
  std::string body;
};

// The decompressed file for a tessary://app URI path ("/" means "/index.html"); nothing when
// no such file exists. Query and fragment are ignored.
std::optional<AssetResponse> load_embedded_asset(std::string_view uri_path);

}  // namespace tessary
