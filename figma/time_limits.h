#pragma once

#include <chrono>
#include <optional>

namespace tessary::figma {

// Overall time limit of one Figma request (connect, send and reading the whole body);
// nothing means no limit.
using TimeLimit = std::optional<std::chrono::milliseconds>;

// The overall limit of each kind of Figma request. The defaults are the product's; tests
// shorten them with ScopedTimeLimits to see a time-out without waiting a minute.
struct TimeLimits {
  TimeLimit me;  // none: the signed-in user is a small answer and has never needed one
  TimeLimit file = std::chrono::seconds(120);
  TimeLimit file_shallow = std::chrono::seconds(90);
  TimeLimit file_nodes = std::chrono::seconds(90);
  TimeLimit images = std::chrono::seconds(60);
  TimeLimit team_projects = std::chrono::seconds(60);
  TimeLimit project_files = std::chrono::seconds(60);
  TimeLimit image_download = std::chrono::seconds(30);    // a rendered picture, in the background
  TimeLimit session_request = std::chrono::seconds(120);  // figma_get_with_token
  TimeLimit code_exchange;                                // none
};

// The limits in force now. Thread-safe.
[[nodiscard]] TimeLimits current_time_limits();

// Replaces the limits for its lifetime and restores the earlier ones afterwards.
class ScopedTimeLimits {
 public:
  explicit ScopedTimeLimits(const TimeLimits& limits);
  ~ScopedTimeLimits();
  ScopedTimeLimits(const ScopedTimeLimits&) = delete;
  ScopedTimeLimits& operator=(const ScopedTimeLimits&) = delete;

 private:
  TimeLimits previous_;
};

}  // namespace tessary::figma
