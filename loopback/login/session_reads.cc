#include "loopback/login/session_reads.h"

#include <nlohmann/json.hpp>

namespace tessary {
namespace {

constexpr int64_t kRefreshAhead = 5 * 60;

// Renews the session's token, unless another read renewed it since `credential` was taken.
Result<SessionCredential> renew(SessionStore& sessions, const SessionCredential& credential,
                                const TokenRefresh& refresh) {
  auto lock = sessions.lock_refreshes();
  auto now = sessions.connected_session_credential(credential.state);
  if (!now || now->state != credential.state) return sign_in_expired();
  if (now->token.value != credential.token.value) return *now;
  if (now->refresh_token.empty() || !refresh) {
    sessions.mark_expired(credential.state);
    return sign_in_expired();
  }
  auto answer = refresh(now->refresh_token);
  if (!answer) {
    // Figma answering is Figma refusing; no answer at all is the network's failure, tried again later.
    if (answer.kind() == ErrorKind::kRefusedByFigma) {
      sessions.mark_expired(credential.state);
      return sign_in_expired();
    }
    return answer.failure();
  }
  nlohmann::json parsed = nlohmann::json::parse(answer.value(), nullptr, /*allow_exceptions=*/false);
  if (!sessions.take_refreshed(credential.state, now->token.value, parsed)) {
    sessions.mark_expired(credential.state);
    return sign_in_expired();
  }
  auto renewed = sessions.connected_session_credential(credential.state);
  if (!renewed) return sign_in_expired();
  return *renewed;
}

}  // namespace

Result<std::string> read_for_session(SessionStore& sessions, SessionCredential credential, const std::string& path,
                                     const FigmaRead& read, const TokenRefresh& refresh) {
  if (credential.expired) return sign_in_expired();
  const bool renewable = !credential.token.personal;
  if (renewable && credential.expires_at && *credential.expires_at - sessions.now_seconds() <= kRefreshAhead) {
    auto renewed = renew(sessions, credential, refresh);
    if (!renewed) return renewed.failure();
    credential = std::move(renewed.value());
  }
  auto answer = read(credential.token, path);
  if (answer || !renewable || answer.kind() != ErrorKind::kRefusedByFigma) return answer;
  auto renewed = renew(sessions, credential, refresh);
  if (!renewed) return renewed.failure();
  return read(renewed.value().token, path);
}

Error sign_in_expired() { return fail(ErrorKind::kRefusedByFigma, kSignInExpired); }

}  // namespace tessary
