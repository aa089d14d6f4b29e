#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tessary::figma {

// The kind of a Figma request for pacing: requests of one bucket are admitted at least
// `spacing` apart; different buckets never delay each other.
struct RequestBucket {
  std::string_view name;
  std::chrono::seconds spacing;

  friend bool operator==(const RequestBucket&, const RequestBucket&) = default;
};

// The bucket of a request path ("/files/K?depth=1"), or nothing for the paths that are never
// paced ("/me..."). Case-sensitive byte tests on the raw path, in a fixed order.
[[nodiscard]] std::optional<RequestBucket> classify_figma_request(std::string_view path);

// Spaces requests bucket by bucket. It keeps only the admission instant of each bucket's last
// request: no counts, no queue, no fairness. Used by any number of login-service connection
// threads at once; the lock is held only to check and record, never while sleeping.
class RequestGate {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Clock = std::function<TimePoint()>;
  using Sleeper = std::function<void(std::chrono::nanoseconds)>;

  // The monotonic clock and a plain thread sleep.
  RequestGate();
  // A clock and a sleeper of the caller's, so tests can run the gate in virtual time.
  RequestGate(Clock clock, Sleeper sleeper);

  RequestGate(const RequestGate&) = delete;
  RequestGate& operator=(const RequestGate&) = delete;

  // Returns when a request for `path` may be sent, having recorded its admission. While the
  // bucket's spacing has not passed it writes the line "Tessary Figma API: waiting {n}s before
  // next {bucket} request", sleeps the exact rest and checks again. Gives the admission instant,
  // or nothing for an unpaced path (or when the table cannot be used; the request then goes
  // through unpaced rather than failing).
  std::optional<TimePoint> wait_for_slot(std::string_view path);

 private:
  Clock clock_;
  Sleeper sleeper_;
  std::mutex mutex_;
  std::map<std::string, TimePoint, std::less<>> last_admitted_;  // guarded by mutex_
};

// The process-wide gate in front of every request made for a login session. Created empty on
// first use.
[[nodiscard]] RequestGate& shared_request_gate();

// The whole seconds shown in a wait line: the remaining wait rounded down, but at least 1.
[[nodiscard]] long long shown_wait_seconds(std::chrono::nanoseconds remaining);

}  // namespace tessary::figma
