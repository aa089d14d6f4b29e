/*
 * Runs one pairing at a time between two threads: ask() posts a pending request and sleeps on a
 * condition variable until answer() leaves a verdict or time runs out. A yes becomes a token from
 * BridgeTokens, while a no or a timeout counts towards a rest in which requests are turned away at
 * once.
 */
#include "loopback/bridge/bridge_pairing.h"

#include "foundation/secrets.h"

namespace tessary {

bool is_pairing_code(std::string_view code) {
  if (code.size() != 6) return false;
  for (char c : code) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

namespace {
// Six random digits.
Result<std::string> random_code() {
  auto hex = random_hex(4);
  if (!hex) return hex;
  uint32_t value = static_cast<uint32_t>(std::stoul(hex.value(), nullptr, 16));
  // The remainder can be short, so zeros are put in front: 4000123 gives 123, then "000123".
  std::string code = std::to_string(value % 1'000'000);
  return std::string(6 - code.size(), '0') + code;
}
}  // namespace

BridgePairing::BridgePairing(BridgeTokens& tokens, std::function<void()> on_request, PairingTimes times, Now now)
    : tokens_(tokens), on_request_(std::move(on_request)), times_(times), now_(std::move(now)) {}

// The caller holds mutex_. Besides answering, this ends a rest that is over and drops refusals
// older than the window.
bool BridgePairing::resting_locked(std::chrono::steady_clock::time_point now) {
  if (rest_until_ && now < *rest_until_) return true;
  rest_until_.reset();
  while (!refusals_.empty() && now - refusals_.front() >= times_.refusal_window) refusals_.pop_front();
  return false;
}

PairingAnswer BridgePairing::ask(PairingRequest request) {
  if (!is_pairing_code(request.code)) {
    auto code = random_code();
    if (!code) return PairingAnswer{PairingAnswer::Kind::kFailed, "", code.error()};
    request.code = code.value();
  }
  auto id = random_hex(16);
  if (!id) return PairingAnswer{PairingAnswer::Kind::kFailed, "", id.error()};
  {
    std::lock_guard lock(mutex_);
    if (resting_locked(now_())) return PairingAnswer{PairingAnswer::Kind::kResting, "", ""};
    if (pending_) return PairingAnswer{PairingAnswer::Kind::kBusy, "", ""};
    pending_ = PendingPairing{id.value(), request.name, request.code};
    verdict_.reset();
  }
  // Called without the lock, so the callback can call pending() without deadlocking.
  if (on_request_) on_request_();

  std::unique_lock lock(mutex_);
  // The predicate is tested before sleeping, so an answer given during on_request_ is not missed.
  answered_.wait_for(lock, times_.answer_within, [&] { return verdict_.has_value(); });
  bool allowed = verdict_.value_or(false);
  pending_.reset();
  verdict_.reset();
  if (!allowed) {
    auto now = now_();
    refusals_.push_back(now);
    // Called to drop old refusals before counting. By default, refusals at minutes 0, 5 and 9
    // start a rest; at 0, 5 and 11 the first has lapsed and two remain.
    resting_locked(now);
    if (refusals_.size() >= times_.refusals_before_rest) {
      rest_until_ = now + times_.rest;
      refusals_.clear();
    }
    return PairingAnswer{PairingAnswer::Kind::kRefused, "", ""};
  }
  lock.unlock();
  auto token = tokens_.pair(request.name);
  if (!token) return PairingAnswer{PairingAnswer::Kind::kFailed, "", token.error()};
  return PairingAnswer{PairingAnswer::Kind::kAllowed, token.value(), ""};
}

std::optional<PendingPairing> BridgePairing::pending() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

bool BridgePairing::answer(std::string_view id, bool allow) {
  {
    std::lock_guard lock(mutex_);
    // The id keeps a late answer from settling a newer request, and a verdict once given stands.
    if (!pending_ || pending_->id != id || verdict_) return false;
    verdict_ = allow;
  }
  answered_.notify_all();
  return true;
}

}  // namespace tessary
