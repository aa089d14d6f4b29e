/*
 * Wraps libsecret's blocking password calls, so each method returns only once the secret service
 * has answered. All of them pass the same schema and service attribute; adding the state narrows
 * the match to one login. Failures arrive as a GError, which to_error turns into the caller's
 * Status, except in load, which gives no value instead.
 */
#include "platform/desktop/secret_credential_store.h"

#include <libsecret/secret.h>

#include <memory>

namespace tessary {
namespace {
constexpr char kService[] = "tessary-desktop-auth";

const SecretSchema* schema() {
  // With no flags set, libsecret matches on the schema name too, so changing it hides items
  // already stored.
  static const SecretSchema kSchema = {"app.tessary.desktop.FigmaSession",
                                       SECRET_SCHEMA_NONE,
                                       {
                                           {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"state", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"NULL", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  return &kSchema;
}

struct GErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};

// Takes ownership of `raw` and frees it on return; `fallback` is the text when it is null.
Error to_error(GError* raw, const char* fallback) {
  std::unique_ptr<GError, GErrorDeleter> error(raw);
  return fail(error ? error->message : fallback);
}
}  // namespace

Status SecretCredentialStore::store(const std::string& state, const std::string& secret) {
  GError* error = nullptr;
  std::string label = "Tessary Figma login " + state;
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
                                           &error, "service", kService, "state", state.c_str(), nullptr);
  if (!ok || error != nullptr) return to_error(error, "the secret service refused the item");
  return ok_status();
}

std::optional<std::string> SecretCredentialStore::load(const std::string& state) {
  GError* error = nullptr;
  gchar* secret =
      secret_password_lookup_sync(schema(), nullptr, &error, "service", kService, "state", state.c_str(), nullptr);
  // A failed lookup and a missing item look the same to the caller: both give nullopt.
  if (error != nullptr) g_error_free(error);
  if (secret == nullptr) return std::nullopt;
  std::string copy(secret);
  // The buffer is libsecret's to free, so the value is copied out first.
  secret_password_free(secret);
  return copy;
}

Status SecretCredentialStore::remove(const std::string& state) {
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "service", kService, "state", state.c_str(), nullptr);
  // The call's own result is ignored: false without an error means nothing matched, so removing an
  // absent login succeeds.
  if (error != nullptr) return to_error(error, "");
  return ok_status();
}

Status SecretCredentialStore::remove_all() {
  GError* error = nullptr;
  // Without a state attribute the match covers the items of all logins.
  secret_password_clear_sync(schema(), nullptr, &error, "service", kService, nullptr);
  if (error != nullptr) return to_error(error, "");
  return ok_status();
}

}  // namespace tessary
