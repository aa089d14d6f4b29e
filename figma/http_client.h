#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "figma/time_limits.h"
#include "foundation/result.h"

namespace tessary::figma {

struct HttpResponse {
  long status = 0;
  // Headers of the final answer in arrival order, names lower-cased, values trimmed.
  std::vector<std::pair<std::string, std::string>> headers;
  // The body decoded to UTF-8 text by the charset of its Content-Type (see text_decoding.h).
  std::string body;

  // The first value of a header (name compared case-insensitively), or nothing.
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

struct HttpRequest {
  std::string url;
  // Extra request headers as "Name: value". They may carry credentials, so nothing here is
  // ever logged: the client runs without libcurl's verbose output.
  std::vector<std::string> headers;
  // Set: a POST with this body. Not set: a GET.
  std::optional<std::string> post_body;
  TimeLimit time_limit;
  // Set: the body is kept as the bytes that came (a picture), not decoded to text.
  bool raw_body = false;
  // Above zero: an answer whose body grows past this many bytes fails.
  size_t most_body_bytes = 0;
};

// One request on a fresh libcurl handle (no connection is shared between calls). Any status
// is a success here; failure is libcurl's own error text for a request that could not be
// built, sent or read to the end (a time-out reads "Operation timed out after ...").
[[nodiscard]] Result<HttpResponse> http_send(const HttpRequest& request);

}  // namespace tessary::figma
