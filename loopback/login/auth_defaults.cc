#include "figma/code_exchange.h"
#include "figma/gateway.h"
#include "figma/settings.h"
#include "foundation/app_info.h"
#include "foundation/storage.h"
#include "loopback/login/auth_service.h"
#include "loopback/login/login_settings.h"

namespace tessary {

AuthServiceConfig default_auth_config(CredentialStore* credentials, BlockingRunner runner) {
  AuthServiceConfig config;
  config.sessions = std::make_shared<SessionStore>(app_support_dir() / "figma-auth-sessions.json", credentials);
  config.run_blocking = std::move(runner);
  config.allowed_origins = {kAppOrigin};
  for (auto& origin : allowed_extra_origins()) config.allowed_origins.push_back(std::move(origin));
  config.oauth_app = !figma::client_id().empty();
  config.exchange_code = [](const std::string& code) { return figma::figma_exchange_oauth_code_internal(code); };
  config.refresh_token = [](const std::string& refresh_token) {
    return figma::figma_refresh_oauth_token_internal(refresh_token);
  };
  config.figma_get = [](const figma::FigmaToken& token, const std::string& path) {
    return figma::figma_get_with_token(token, path);
  };
  return config;
}

}  // namespace tessary
