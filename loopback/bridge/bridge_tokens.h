#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/result.h"

namespace tessary {

// A plugin the designer let send files to the app.
struct PairedPlugin {
  std::string id;
  std::string name;
  std::string paired_at;  // ISO-8601, UTC
  std::string token_sha256;
};

// The plugins paired with the app, kept in bridge-tokens.json. Only a digest of each token is
// kept: the file names who may send, never the secret that lets them. Used by the bridge's
// connection threads and the page's commands; every method takes the one lock.
class BridgeTokens {
 public:
  // `now` gives the pairing date as the app writes dates.
  BridgeTokens(std::filesystem::path file, std::function<std::string()> now);

  // Reads the file; a missing or unreadable one gives no paired plugins.
  void load();

  // Pairs a plugin named `name` and saves; gives its token, which only the plugin keeps.
  [[nodiscard]] Result<std::string> pair(std::string_view name);
  // Whether `token` is the token of a paired plugin (each digest compared in constant time).
  bool admits(std::string_view token) const;
  // Forgets one plugin and saves; false when there is none with that id.
  [[nodiscard]] Result<bool> forget(std::string_view id);
  // Every paired plugin, oldest first, as [{"id","name","pairedAt"}].
  std::string list_json() const;

 private:
  [[nodiscard]] Status save_locked() const;

  std::filesystem::path file_;
  std::function<std::string()> now_;
  mutable std::mutex mutex_;
  std::vector<PairedPlugin> plugins_;  // guarded by mutex_
};

}  // namespace tessary
