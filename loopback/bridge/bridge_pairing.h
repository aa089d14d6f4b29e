#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "loopback/bridge/bridge_tokens.h"

namespace tessary {

// A plugin asking to send files: its name and the six-digit code both it and the app show.
struct PairingRequest {
  std::string name;
  std::string code;  // six digits; one is made up when the plugin sends none
};

struct PairingAnswer {
  enum class Kind {
    kAllowed,  // `token` is the plugin's
    kRefused,  // the designer said no, or did not answer in time
    kBusy,     // another plugin is asking already
    kResting,  // too many refusals of late
    kFailed,   // the token could not be kept; `message` says why
  } kind = Kind::kRefused;
  std::string token;
  std::string message;
};

// The request the page shows in its dialog.
struct PendingPairing {
  std::string id;
  std::string name;
  std::string code;
};

struct PairingTimes {
  std::chrono::milliseconds answer_within{120'000};
  // After this many refusals within the window, pairing rests.
  size_t refusals_before_rest = 3;
  std::chrono::milliseconds refusal_window{600'000};
  std::chrono::milliseconds rest{600'000};
};

// Pairing plugins with the app, one at a time, each allowed by the designer in the app's window.
// Used by a bridge connection thread (ask, which waits for the answer) and the page's commands
// (pending, answer); everything is guarded by one lock.
class BridgePairing {
 public:
  using Now = std::function<std::chrono::steady_clock::time_point()>;

  // `on_request` runs (on the asking thread, without the lock) when a request starts to wait.
  BridgePairing(
      BridgeTokens& tokens, std::function<void()> on_request = {}, PairingTimes times = {},
      Now now = [] { return std::chrono::steady_clock::now(); });

  // Waits for the designer's answer to `request`, at most `answer_within`.
  PairingAnswer ask(PairingRequest request);
  // The request waiting for an answer, if there is one.
  std::optional<PendingPairing> pending() const;
  // The designer's answer to the request `id`; false when no such request waits.
  bool answer(std::string_view id, bool allow);

 private:
  bool resting_locked(std::chrono::steady_clock::time_point now);

  BridgeTokens& tokens_;
  std::function<void()> on_request_;
  PairingTimes times_;
  Now now_;
  mutable std::mutex mutex_;
  std::condition_variable answered_;
  std::optional<PendingPairing> pending_;                            // guarded by mutex_
  std::optional<bool> verdict_;                                      // guarded by mutex_
  std::deque<std::chrono::steady_clock::time_point> refusals_;       // guarded by mutex_
  std::optional<std::chrono::steady_clock::time_point> rest_until_;  // guarded by mutex_
};

// Whether `code` is six decimal digits.
bool is_pairing_code(std::string_view code);

}  // namespace tessary
