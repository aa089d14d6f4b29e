#include "figma/image_download.h"

#include <chrono>

#include "figma/figma_hosts.h"
#include "figma/http_client.h"
#include "figma/settings.h"
#include "figma/time_limits.h"

namespace tessary::figma {
namespace {

constexpr size_t kMostImageBytes = 32u << 20;

}  // namespace

Result<std::pair<long, std::string>> download_image(const std::string& link) {
  if (!is_figma_image_link(link)) return fail("Thumbnail links are fetched only from Figma's image hosts");
  HttpRequest request;
  request.url = link;
  request.time_limit = current_time_limits().image_download;
  request.raw_body = true;
  request.most_body_bytes = kMostImageBytes;
  auto answer = http_send(request);
  if (!answer) return answer.failure();
  return std::pair{answer.value().status, std::move(answer.value().body)};
}

}  // namespace tessary::figma
