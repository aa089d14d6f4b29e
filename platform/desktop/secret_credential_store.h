#pragma once

#include "foundation/credential_store.h"

namespace tessary {

// Tokens in the desktop's secret service (libsecret), in the default collection, one item per
// login state: attributes service="tessary-desktop-auth" and state=<state>.
class SecretCredentialStore final : public CredentialStore {
 public:
  Status store(const std::string& state, const std::string& secret) override;
  std::optional<std::string> load(const std::string& state) override;
  Status remove(const std::string& state) override;
  Status remove_all() override;
};

}  // namespace tessary
