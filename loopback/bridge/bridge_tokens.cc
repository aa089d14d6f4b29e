/*
 * Keeps the list of paired plugins in memory and mirrors it to a JSON file. pair() and forget()
 * change the list and rewrite the whole file under the same lock, undoing the change in memory if
 * the write fails. admits() looks only at memory, so load() has to run before earlier pairings
 * count.
 */
#include "loopback/bridge/bridge_tokens.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "foundation/secrets.h"
#include "foundation/storage.h"

namespace tessary {
using nlohmann::json;

namespace {
constexpr size_t kTokenBytes = 32;  // 256 bits

// A SHA-256 digest is 32 bytes, hence 64 hex digits; uppercase ones are refused.
bool is_hex_digest(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}
}  // namespace

BridgeTokens::BridgeTokens(std::filesystem::path file, std::function<std::string()> now)
    : file_(std::move(file)), now_(std::move(now)) {}

void BridgeTokens::load() {
  std::lock_guard lock(mutex_);
  // Cleared first, so each early return below leaves no plugins rather than those of a previous
  // load.
  plugins_.clear();
  std::ifstream in(file_, std::ios::binary);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, malformed text parses to a discarded value, which fails the is_object()
  // test.
  json parsed = json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object() || !parsed.contains("plugins") || !parsed["plugins"].is_array()) return;
  for (const json& entry : parsed["plugins"]) {
    if (!entry.is_object()) continue;
    PairedPlugin plugin{entry.value("id", ""), entry.value("name", ""), entry.value("pairedAt", ""),
                        entry.value("tokenSha256", "")};
    // An entry without a sound digest admits nobody, so it is not kept.
    if (!plugin.id.empty() && is_hex_digest(plugin.token_sha256)) plugins_.push_back(std::move(plugin));
  }
}

Result<std::string> BridgeTokens::pair(std::string_view name) {
  auto token = random_hex(kTokenBytes);
  if (!token) return token;
  auto id = random_hex(8);
  if (!id) return id.failure();
  std::lock_guard lock(mutex_);
  plugins_.push_back(PairedPlugin{id.value(), std::string(name), now_(), sha256_hex(token.value())});
  if (auto saved = save_locked(); !saved) {
    // The lock is still held, so the last entry is the one just added; without this, a plugin
    // would stay listed though its pairing was reported as failed.
    plugins_.pop_back();
    return saved.failure();
  }
  return token;
}

bool BridgeTokens::admits(std::string_view token) const {
  if (token.empty()) return false;
  std::string digest = sha256_hex(token);
  std::lock_guard lock(mutex_);
  bool found = false;
  // The comparison stands left of the ||, so it runs for each plugin even after a match, and the
  // time taken does not show which one matched.
  for (const auto& plugin : plugins_) found = same_secret(digest, plugin.token_sha256) || found;
  return found;
}

Result<bool> BridgeTokens::forget(std::string_view id) {
  std::lock_guard lock(mutex_);
  for (auto it = plugins_.begin(); it != plugins_.end(); ++it) {
    if (it->id != id) continue;
    // Copied because erase destroys the element, and a failed save needs it back.
    PairedPlugin gone = *it;
    plugins_.erase(it);
    if (auto saved = save_locked(); !saved) {
      plugins_.push_back(std::move(gone));
      return saved.failure();
    }
    return true;
  }
  return false;
}

std::string BridgeTokens::list_json() const {
  std::lock_guard lock(mutex_);
  json list = json::array();
  for (const auto& plugin : plugins_) {
    list.push_back(json{{"id", plugin.id}, {"name", plugin.name}, {"pairedAt", plugin.paired_at}});
  }
  // Bytes in a name that are not valid UTF-8 become replacement characters; by default dump()
  // would throw on them.
  return list.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The caller must hold mutex_, which is not taken again here.
Status BridgeTokens::save_locked() const {
  json plugins = json::array();
  for (const auto& plugin : plugins_) {
    plugins.push_back(json{{"id", plugin.id},
                           {"name", plugin.name},
                           {"pairedAt", plugin.paired_at},
                           {"tokenSha256", plugin.token_sha256}});
  }
  std::string text = json{{"plugins", plugins}}.dump(-1, ' ', false, json::error_handler_t::replace);
  // An empty string from the write means success.
  if (auto error = write_file_atomically(file_, text); !error.empty()) {
    return fail("Tessary could not save its paired plugins: " + error);
  }
  return ok_status();
}

}  // namespace tessary
