/*
 * Keeps login sessions in one JSON object keyed by state. A browser login starts as a pending
 * record, which a connected record holding the token then replaces; a personal token is connected
 * at once. Public methods that touch the entries take mutex_, and those ending in _locked expect
 * it held; the mutex is not recursive, so a _locked method must not call a public one that locks.
 * Changes end in save_locked, which sends tokens to the credential store and the rest to the file,
 * and load joins the two again. A refresh reads a credential, then reports back through
 * take_refreshed or mark_expired.
 */
#include "loopback/login/session_store.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "foundation/clock.h"
#include "foundation/secrets.h"
#include "foundation/storage.h"
#include "loopback/http/http_text.h"

namespace tessary {
using nlohmann::json;

namespace {
// The object test comes first because the latest-session marker sits among the records as a plain
// string, and indexing that by "status" would throw.
bool is_connected(const json& record) {
  return record.is_object() && record.contains("status") && record["status"] == "connected";
}

bool is_pending_record(const json& record) {
  return record.is_object() && record.contains("status") && record["status"] == "pending";
}

// When a pending login started, in Unix seconds; 0 when the record does not say.
int64_t started_at(const json& record) {
  auto at = record.find("createdAt");
  if (at == record.end() || !at->is_string()) return 0;
  try {
    return std::stoll(at->get<std::string>());
  } catch (const std::exception&) {
    return 0;
  }
}
}  // namespace

Result<std::string> make_login_state() { return random_hex(16); }

// Reads nothing yet: the store stays empty until load(). The credential store is not owned and
// must outlive this object.
SessionStore::SessionStore(std::filesystem::path file, CredentialStore* credentials)
    : file_(std::move(file)), credentials_(credentials), now_seconds_(unix_seconds_now) {}

// Swaps the clock without taking the lock, so it belongs before other threads use the store.
void SessionStore::set_clock(std::function<int64_t()> now_seconds) { now_seconds_ = std::move(now_seconds); }

void SessionStore::load() {
  std::lock_guard lock(mutex_);
  // Emptied first, so each early return below leaves an empty store and not the earlier entries.
  entries_ = json::object();
  std::ifstream in(file_, std::ios::binary);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  json parsed = json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return;
  for (auto& [state, record] : parsed.items()) {
    if (is_connected(record)) {
      // A record that still carries its token in the file keeps it; the next save moves that token
      // to the credential store.
      if (!record.contains("token") && credentials_ != nullptr) {
        // An unreadable item leaves the session without a token: it yields no access token.
        if (auto secret = credentials_->load(state)) {
          json token = json::parse(*secret, nullptr, /*allow_exceptions=*/false);
          if (!token.is_discarded()) record["token"] = std::move(token);
          // Noted even when the text was not JSON: the record then has no token, so the next
          // save_locked removes the item.
          stored_states_.insert(state);
        }
      }
    }
  }
  entries_ = std::move(parsed);
}

Result<std::string> SessionStore::start_login() {
  auto state = make_login_state();
  if (!state) return state;
  std::lock_guard lock(mutex_);
  // Stale logins go before the count below, so they do not use up places among the waiting ones.
  forget_stale_logins_locked();
  entries_[state.value()] = json{{"createdAt", std::to_string(now_seconds_())}, {"status", "pending"}};
  // The oldest pending logins give way to this one.
  std::vector<std::pair<int64_t, std::string>> pending;
  for (auto& [key, record] : entries_.items()) {
    if (is_pending_record(record)) pending.emplace_back(started_at(record), key);
  }
  // Sorted by start time, then by state. With 21 pending and a limit of 20, only index 0 satisfies
  // i + 20 < 21, so one login goes. The new state is skipped, since logins begun in the same
  // second may sort it among the oldest.
  if (pending.size() > kMostPendingLogins) {
    std::sort(pending.begin(), pending.end());
    for (size_t i = 0; i + kMostPendingLogins < pending.size(); ++i) {
      if (pending[i].second != state.value()) entries_.erase(pending[i].second);
    }
  }
  save_locked();
  return state;
}

void SessionStore::forget_stale_logins_locked() {
  const int64_t now = now_seconds_();
  for (auto it = entries_.begin(); it != entries_.end();) {
    // A login started at 1000 is kept at 1599 and dropped at 1600. A pending record without a
    // readable start counts as started at 0, so under a real clock it goes too.
    if (is_pending_record(*it) && now - started_at(*it) >= kPendingLoginSeconds) {
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

bool SessionStore::is_pending(const std::string& state) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(state);
  // The age is tested here as well, because a stale record stays in the entries until the next
  // start_login sweeps it out.
  return it != entries_.end() && is_pending_record(*it) && now_seconds_() - started_at(*it) < kPendingLoginSeconds;
}

void SessionStore::connect(const std::string& state, json token) {
  std::lock_guard lock(mutex_);
  connect_locked(state, std::move(token));
}

bool SessionStore::connect_pending(const std::string& state, json token) {
  std::lock_guard lock(mutex_);
  // The marker is itself a key of entries_, so contains() alone would accept its name and let a
  // login overwrite it.
  if (!entries_.contains(state) || state == kLatestSessionKey) return false;
  connect_locked(state, std::move(token));
  return true;
}

// Replaces the whole record, so the pending start time and any earlier expired flag go with it.
// The marker then names this state, and a single save writes both changes.
void SessionStore::connect_locked(const std::string& state, json token) {
  json record = {{"connectedAt", std::to_string(now_seconds_())}, {"status", "connected"}, {"token", std::move(token)}};
  note_expiry_locked(record);
  entries_[state] = std::move(record);
  entries_[kLatestSessionKey] = state;
  save_locked();
}

// An OAuth token answer says how long its token lasts; the session keeps when that is.
void SessionStore::note_expiry_locked(json& record) {
  // The token must already be in the record. Erasing a sibling key leaves this reference valid, as
  // the JSON object is a map with stable nodes.
  const json& token = record["token"];
  record.erase("expiresAt");
  if (token.is_object() && token.contains("expires_in") && token["expires_in"].is_number()) {
    // At time 1000 an expires_in of 3600 is kept as "4600"; a fraction of a second is cut off.
    // Without a number there is no expiresAt, which readers take as unknown.
    auto lasts = static_cast<int64_t>(token["expires_in"].get<double>());
    record["expiresAt"] = std::to_string(now_seconds_() + lasts);
  }
}

Result<std::string> SessionStore::connect_personal(const std::string& token) {
  auto state = make_login_state();
  if (!state) return state;
  std::lock_guard lock(mutex_);
  // The "personal" type is what connected_session_credential later looks for to set the token's
  // personal flag. With no expires_in, the session gets no expiry time.
  connect_locked(state.value(), json{{"access_token", token}, {"token_type", "personal"}});
  return state;
}

// Gives nothing unless the session is connected and has a text access token. A missing refresh
// token or expiry still gives a credential, with those fields left at their defaults.
std::optional<SessionCredential> SessionStore::connected_session_credential(const std::string& state) {
  std::lock_guard lock(mutex_);
  auto chosen = choose_locked(state);
  if (!chosen) return std::nullopt;
  const json& record = chosen->second;
  if (!record.contains("token") || !record["token"].is_object()) return std::nullopt;
  const json& token = record["token"];
  auto access = token.find("access_token");
  if (access == token.end() || !access->is_string()) return std::nullopt;
  SessionCredential credential;
  credential.state = chosen->first;
  credential.token.value = access->get<std::string>();
  credential.token.personal = token.value("token_type", "") == "personal";
  if (auto refresh = token.find("refresh_token"); refresh != token.end() && refresh->is_string()) {
    credential.refresh_token = refresh->get<std::string>();
  }
  if (auto at = record.find("expiresAt"); at != record.end() && at->is_string()) {
    try {
      credential.expires_at = std::stoll(at->get<std::string>());
    } catch (const std::exception&) {
      // An unreadable time counts as unknown.
    }
  }
  // An expired session still gets its credential; this flag is how the caller learns of it.
  credential.expired = record.value("expired", false);
  return credential;
}

bool SessionStore::take_refreshed(const std::string& state, const std::string& old_access, const json& answer) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(state);
  if (it == entries_.end() || !is_connected(*it) || !it->contains("token") || !(*it)["token"].is_object()) return false;
  json& record = *it;
  json& token = record["token"];
  // Another refresh or a new login may have replaced the token while the answer was under way.
  // Comparing with the token the caller started from keeps an older answer from overwriting a
  // newer token. All checks come before the first change.
  if (token.value("access_token", "") != old_access) return false;
  if (!answer.is_object() || !answer.contains("access_token") || !answer["access_token"].is_string()) return false;
  // Only these members are taken over, so others such as token_type stay. An answer without a
  // refresh_token leaves the old one in use, and one without expires_in has the old duration
  // counted afresh from now.
  for (const char* member : {"access_token", "refresh_token", "expires_in"}) {
    if (answer.contains(member)) token[member] = answer[member];
  }
  record.erase("expired");
  note_expiry_locked(record);
  save_locked();
  return true;
}

void SessionStore::mark_expired(const std::string& state) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(state);
  if (it == entries_.end() || !is_connected(*it)) return;
  (*it)["expired"] = true;
  save_locked();
}

// Returns copies, so callers may go on using the result after the lock is released.
std::optional<std::pair<std::string, json>> SessionStore::choose_locked(const std::string& state) const {
  if (auto it = entries_.find(state); it != entries_.end() && is_connected(*it)) return std::make_pair(state, *it);
  return std::nullopt;
}

std::optional<std::pair<std::string, json>> SessionStore::connected_session_for_state(const std::string& state) {
  std::lock_guard lock(mutex_);
  return choose_locked(state);
}

std::optional<std::string> SessionStore::connected_session_token(const std::string& state) {
  std::lock_guard lock(mutex_);
  auto chosen = choose_locked(state);
  if (!chosen) return std::nullopt;
  const json& record = chosen->second;
  if (!record.contains("token") || !record["token"].is_object()) return std::nullopt;
  auto token = record["token"].find("access_token");
  if (token == record["token"].end() || !token->is_string()) return std::nullopt;
  return token->get<std::string>();
}

void SessionStore::clear() {
  std::lock_guard lock(mutex_);
  entries_ = json::object();
  if (credentials_ != nullptr) {
    // If the removal fails, stored_states_ is kept. The save below then finds none of those states
    // present and tries to remove each item singly.
    if (auto removed = credentials_->remove_all(); !removed) {
      std::cerr << "Tessary could not persist Figma auth session: " << removed.error() << std::endl;
    } else {
      stored_states_.clear();
    }
  }
  save_locked();
}

json SessionStore::snapshot() {
  std::lock_guard lock(mutex_);
  // Unlike the saved file, this copy includes the tokens.
  return entries_;
}

void SessionStore::save_locked() {
  // Tokens go to the credential store, one item per connected session.
  json saved = json::object();
  std::set<std::string> present;
  for (auto& [key, record] : entries_.items()) {
    if (record.is_object() && record.contains("token")) {
      // The token is erased from a copy, since the entry in memory must keep it for later reads.
      json without = record;
      without.erase("token");
      saved[key] = std::move(without);
      present.insert(key);
      if (credentials_ == nullptr) continue;
      // Each save stores every token again, changed or not. Invalid UTF-8 is replaced, as the
      // default handler would throw.
      if (auto stored = credentials_->store(key, record["token"].dump(-1, ' ', false, json::error_handler_t::replace));
          !stored) {
        std::cerr << "Tessary could not persist Figma auth session: " << stored.error() << std::endl;
      } else {
        stored_states_.insert(key);
      }
    } else {
      saved[key] = record;
    }
  }
  if (credentials_ != nullptr) {
    for (auto it = stored_states_.begin(); it != stored_states_.end();) {
      // Items whose session has no token any more are removed. A state leaves the set only when
      // its removal succeeds, so a failed one is tried again at the next save.
      if (present.count(*it) == 0 && credentials_->remove(*it)) {
        it = stored_states_.erase(it);
      } else {
        ++it;
      }
    }
  }
  std::string text;
  try {
    text = saved.dump(-1, ' ', false, json::error_handler_t::replace);
  } catch (const std::exception& error) {
    std::cerr << "Tessary could not serialize Figma auth session: " << error.what() << std::endl;
    return;
  }
  if (auto error = write_file_atomically(file_, text); !error.empty()) {
    std::cerr << "Tessary could not persist Figma auth session: " << error << std::endl;
  }
}

}  // namespace tessary
