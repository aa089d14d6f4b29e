#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "figma/figma_token.h"
#include "foundation/credential_store.h"
#include "foundation/result.h"

namespace tessary {

inline constexpr char kLatestSessionKey[] = "__latest_connected_session__";

// How long a browser login may take before its state is forgotten, and how many may wait at once
// (the oldest give way).
inline constexpr int64_t kPendingLoginSeconds = 600;
inline constexpr size_t kMostPendingLogins = 20;

// What a Figma call on behalf of a session needs: its token, and for an OAuth session what
// keeping the token valid takes.
struct SessionCredential {
  std::string state;
  figma::FigmaToken token;
  std::string refresh_token;          // empty: none (a personal token, or Figma gave none)
  std::optional<int64_t> expires_at;  // Unix seconds, when Figma said
  bool expired = false;               // its refresh failed: the designer must sign in again
};

// The login service's Figma auth sessions, keyed by state, plus the latest-session marker.
// Saved to figma-auth-sessions.json without tokens; each connected session's token object
// lives in the credential store. Used by: the login service's listener thread (load) and its
// connection threads; every method takes the one lock, and none holds it during a Figma call.
class SessionStore {
 public:
  SessionStore(std::filesystem::path file, CredentialStore* credentials);

  // Reads the file and the tokens; a missing or invalid file gives an empty store, silently.
  void load();

  // Records a new pending login and saves; returns its state. Logins pending for longer than
  // kPendingLoginSeconds go, and the oldest beyond kMostPendingLogins.
  [[nodiscard]] Result<std::string> start_login();
  // True when the state names a login started less than kPendingLoginSeconds ago.
  bool is_pending(const std::string& state);
  // Marks the session connected with its token object (a JSON value) and saves.
  void connect(const std::string& state, nlohmann::json token);
  // The same for a login still in the store; false, changing nothing, when it is gone (the
  // store was cleared while the login finished).
  bool connect_pending(const std::string& state, nlohmann::json token);
  // The session of `state` when it is connected: its state and a copy of its record, or nothing.
  // No other session stands in for an unknown state.
  std::optional<std::pair<std::string, nlohmann::json>> connected_session_for_state(const std::string& state);
  // The chosen session's access token text.
  std::optional<std::string> connected_session_token(const std::string& state);
  // The chosen session's token and what refreshing it takes, or nothing.
  std::optional<SessionCredential> connected_session_credential(const std::string& state);
  // Connects a new session on a personal access token Figma has accepted; gives its state.
  [[nodiscard]] Result<std::string> connect_personal(const std::string& token);
  // Takes Figma's answer to a refresh for a session whose access token is still `old_access`
  // and saves; false, changing nothing, when the token changed meanwhile or the answer holds no
  // access token.
  bool take_refreshed(const std::string& state, const std::string& old_access, const nlohmann::json& answer);
  // Marks a session whose token could not be refreshed; it yields its token no more.
  void mark_expired(const std::string& state);
  // Held while one read renews a session's token, so two reads never renew it at once.
  [[nodiscard]] std::unique_lock<std::mutex> lock_refreshes() { return std::unique_lock(refresh_mutex_); }
  // The clock expiry times are read against, in Unix seconds (tests set their own).
  void set_clock(std::function<int64_t()> now_seconds);
  int64_t now_seconds() const { return now_seconds_(); }
  // Removes every session and the marker, with their credential items, and saves.
  void clear();

  // A copy of the whole store (tests).
  nlohmann::json snapshot();

 private:
  std::optional<std::pair<std::string, nlohmann::json>> choose_locked(const std::string& state) const;
  void save_locked();
  void connect_locked(const std::string& state, nlohmann::json token);
  void note_expiry_locked(nlohmann::json& record);
  void forget_stale_logins_locked();

  std::filesystem::path file_;
  CredentialStore* credentials_;  // may be null: tokens then stay in memory only
  std::mutex mutex_;
  nlohmann::json entries_ = nlohmann::json::object();  // guarded by mutex_
  std::set<std::string> stored_states_;                // credential items we know of; guarded by mutex_
  std::function<int64_t()> now_seconds_;
  std::mutex refresh_mutex_;
};

// The state of a new login: 128 random bits as hex, which nobody can guess.
[[nodiscard]] Result<std::string> make_login_state();

}  // namespace tessary
