#pragma once

// Virtual time for the request gate: reading the clock is instant, and a sleep moves the clock
// to the instant the sleeping thread would wake at (its last clock reading plus the sleep),
// unless the clock is already later. Sleeps are recorded, so tests assert on what the gate
// asked for instead of on wall time.

#include <algorithm>
#include <chrono>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "figma/request_gate.h"

namespace tessary::figma::testing {

// The lines of captured standard error, for checking the gate's wait lines.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

class VirtualTime {
 public:
  using TimePoint = RequestGate::TimePoint;

  [[nodiscard]] RequestGate::Clock clock() {
    return [this] {
      std::lock_guard lock(mutex_);
      last_reading() = now_;
      return now_;
    };
  }
  [[nodiscard]] RequestGate::Sleeper sleeper() {
    return [this](std::chrono::nanoseconds wait) {
      std::lock_guard lock(mutex_);
      sleeps_.push_back(wait);
      now_ = std::max(now_, last_reading() + wait);
    };
  }

  void advance(std::chrono::nanoseconds step) {
    std::lock_guard lock(mutex_);
    now_ += step;
  }
  [[nodiscard]] TimePoint now() const {
    std::lock_guard lock(mutex_);
    return now_;
  }
  [[nodiscard]] std::vector<std::chrono::nanoseconds> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  static TimePoint& last_reading() {
    thread_local TimePoint reading;
    return reading;
  }

  mutable std::mutex mutex_;
  TimePoint now_ = TimePoint(std::chrono::hours(1000));  // guarded by mutex_
  std::vector<std::chrono::nanoseconds> sleeps_;         // guarded by mutex_
};

}  // namespace tessary::figma::testing
