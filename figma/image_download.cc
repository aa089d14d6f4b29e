#include "figma/image_download.h"

#include <chrono>

#include "foundation/settings.h"
#include "figma/http_client.h"
#include "figma/time_limits.h"

namespace tessary::figma {
namespace {

constexpr size_t kMostImageBytes = 32u << 20;

bool may_fetch(const std::string& link) {
  if (link.starts_with("https://")) return true;
  std::string api = figma_api_base();
  return link.size() > api.size() && link.starts_with(api) && link[api.size()] == '/';
}

}  // namespace

Result<std::pair<long, std::string>> download_image(const std::string& link) {
  if (!may_fetch(link)) return fail("Thumbnail links are fetched only over https");
  HttpRequest request;
  request.url = link;
  request.time_limit = current_time_limits().image_download;
  request.raw_body = true;
  request.most_body_bytes = kMostImageBytes;
  auto answer = http_send(request);
  if (!answer) return fail(answer.error());
  return std::pair{answer.value().status, std::move(answer.value().body)};
}

}  // namespace tessary::figma
