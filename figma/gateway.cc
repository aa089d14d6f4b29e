#include "figma/gateway.h"

#include <array>
#include <string_view>

#include "figma/diagnostics.h"
#include "figma/endpoints.h"
#include "figma/http_client.h"
#include "figma/request_gate.h"
#include "figma/response_cache.h"
#include "figma/status_text.h"
#include "figma/time_limits.h"

namespace tessary::figma {
namespace {

struct HeaderDetail {
  std::string_view header;
  std::string_view label;
};

// Figma's rate-limit headers, in the order the details are always written.
constexpr std::array<HeaderDetail, 4> kHeaderDetails{{
    {"retry-after", "retry-after"},
    {"x-figma-plan-tier", "plan-tier"},
    {"x-figma-rate-limit-type", "rate-limit-type"},
    {"x-figma-upgrade-link", "upgrade-link"},
}};

bool is_visible_ascii(std::string_view value) {
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  return true;
}

// " retry-after=30 plan-tier=starter ...": each header present with a visible-ASCII first
// value, in the fixed order; a header missing or holding other bytes adds nothing.
std::string header_details(const HttpResponse& response) {
  std::string details;
  for (const HeaderDetail& detail : kHeaderDetails) {
    std::optional<std::string> value = response.header(detail.header);
    if (!value || !is_visible_ascii(*value)) continue;
    details += ' ';
    details += detail.label;
    details += '=';
    details += *value;
  }
  return details;
}

}  // namespace

Result<std::string> figma_get_with_token(const FigmaToken& token, const std::string& path) {
  return figma_get_with_token(shared_request_gate(), token, path);
}

Result<std::string> figma_get_with_token(RequestGate& gate, const FigmaToken& token, const std::string& path) {
  (void)gate.wait_for_slot(path);

  HttpRequest request;
  request.url = endpoint::api_url(path);
  request.headers.push_back(token_header(token));
  request.time_limit = current_time_limits().session_request;
  Result<HttpResponse> sent = http_send(request);
  if (!sent) return sent.failure();
  HttpResponse& response = sent.value();

  std::string status = status_text(response.status);
  std::string details = header_details(response);
  write_diagnostic_line("Tessary Figma API: " + status + " " + path + details);

  if (response.status >= 200 && response.status <= 299) {
    write_cached_figma_response(path, response.body);
    return std::move(response.body);
  }
  if (response.status == 429 && path.starts_with("/files/")) {
    if (std::optional<std::string> cached = read_cached_figma_response(path)) {
      write_diagnostic_line("Tessary Figma API: using cached response for " + path + " after 429");
      return std::move(*cached);
    }
  }
  return answer_failure(response.status, "Figma API " + status + details + ": " + response.body,
                        response.header("retry-after").value_or(""));
}

}  // namespace tessary::figma
