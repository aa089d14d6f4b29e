#include "figma/figma_hosts.h"

#include <cctype>
#include <string>

#include "figma/settings.h"

namespace tessary::figma {
namespace {

constexpr std::string_view kImageBucket = "figma-alpha-api.s3.us-west-2.amazonaws.com";

// The host of an https:// link, lower-cased; empty when the link is not one, or its authority
// holds anything but a plain name (a user part, a port, other characters).
std::string https_host(std::string_view link) {
  constexpr std::string_view kScheme = "https://";
  if (link.size() <= kScheme.size()) return {};
  for (size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(link[i])) != kScheme[i]) return {};
  }
  std::string_view rest = link.substr(kScheme.size());
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string host;
  for (char c : authority) {
    unsigned char u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || c == '.' || c == '-')) return {};
    host.push_back(static_cast<char>(std::tolower(u)));
  }
  return host;
}

bool is_figma_host(std::string_view host) { return host == "figma.com" || host.ends_with(".figma.com"); }

}  // namespace

bool is_figma_web_link(std::string_view link) { return is_figma_host(https_host(link)); }

bool is_figma_image_link(std::string_view link) {
  std::string host = https_host(link);
  if (is_figma_host(host) || host == kImageBucket) return true;
  std::string api = api_base();
  return link.size() > api.size() && link.starts_with(api) && link[api.size()] == '/';
}

}  // namespace tessary::figma
