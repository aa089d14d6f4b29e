#include "loopback/login/session_reads.h"

#include <nlohmann/json.hpp>

namespace tessary {
namespace {

constexpr int64_t kRefreshAhead = 5 * 60;

// Renews the session's token, unless another read renewed it since `credential` was taken.
Result<SessionCredential> renew(SessionStore& sessions, const SessionCredential& credential, const TokenRefresh& refresh) {
  auto lock = sessions.lock_refreshes();
  auto now = sessions.connected_session_credential(credential.state);
  if (!now || now->state != credential.state) return fail(std::string(kSignInExpired));
  if (now->token.value != credential.token.value) return *now;
  if (now->refresh_token.empty() || !refresh) {
    sessions.mark_expired(credential.state);
    return fail(std::string(kSignInExpired));
  }
  auto answer = refresh(now->refresh_token);
  if (!answer) {
    // Figma answering is Figma refusing; no answer at all is the network's failure, tried again later.
    if (answer.error().starts_with("Figma OAuth returned")) {
      sessions.mark_expired(credential.state);
      return fail(std::string(kSignInExpired));
    }
    return fail(answer.error());
  }
  nlohmann::json parsed = nlohmann::json::parse(answer.value(), nullptr, /*allow_exceptions=*/false);
  if (!sessions.take_refreshed(credential.state, now->token.value, parsed)) {
    sessions.mark_expired(credential.state);
    return fail(std::string(kSignInExpired));
  }
  auto renewed = sessions.connected_session_credential(credential.state);
  if (!renewed) return fail(std::string(kSignInExpired));
  return *renewed;
}

}  // namespace

Result<std::string> read_for_session(SessionStore& sessions, SessionCredential credential, const std::string& path,
                                     const FigmaRead& read, const TokenRefresh& refresh) {
  if (credential.expired) return fail(std::string(kSignInExpired));
  const bool renewable = !credential.token.personal;
  if (renewable && credential.expires_at && *credential.expires_at - sessions.now_seconds() <= kRefreshAhead) {
    auto renewed = renew(sessions, credential, refresh);
    if (!renewed) return fail(renewed.error());
    credential = std::move(renewed.value());
  }
  auto answer = read(credential.token, path);
  if (answer || !renewable || !figma::is_token_refusal(answer.error())) return answer;
  auto renewed = renew(sessions, credential, refresh);
  if (!renewed) return fail(renewed.error());
  return read(renewed.value().token, path);
}

bool is_sign_in_expired(const std::string& failure) { return failure == kSignInExpired; }

}  // namespace tessary
