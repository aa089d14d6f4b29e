// Placeholder bodies until the gateway lands.
#include "figma/code_exchange.h"
#include "figma/data_commands.h"
#include "figma/gateway.h"

namespace tessary::figma {
namespace {
Error not_ready() { return fail("The Figma gateway is not available yet"); }
}  // namespace
Result<std::string> get_me(const std::string&) { return not_ready(); }
Result<std::string> get_file(const std::string&, const std::string&) { return not_ready(); }
Result<std::string> get_file_shallow(const std::string&, const std::string&, std::optional<uint32_t>) {
  return not_ready();
}
Result<std::string> get_file_nodes(const std::string&, const std::string&, const std::vector<std::string>&,
                                   std::optional<uint32_t>) {
  return not_ready();
}
Result<std::string> get_images(const std::string&, const std::string&, const std::vector<std::string>&,
                               std::optional<double>) {
  return not_ready();
}
Result<std::string> get_team_projects(const std::string&, const std::string&) { return not_ready(); }
Result<std::string> get_project_files(const std::string&, const std::string&) { return not_ready(); }
Result<std::string> exchange_oauth_code(const std::string&, const std::string&, const std::string&,
                                        const std::string&) {
  return not_ready();
}
Result<std::string> figma_get_with_token(const std::string&, const std::string&) { return not_ready(); }
}  // namespace tessary::figma
