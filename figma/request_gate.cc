#include "figma/request_gate.h"

#include <thread>

#include "figma/diagnostics.h"

namespace tessary::figma {

std::optional<RequestBucket> classify_figma_request(std::string_view path) {
  using std::chrono::seconds;
  if (path.size() < 3) return RequestBucket{"default", seconds(2)};
  if (path.starts_with("/me")) return std::nullopt;
  if (path.starts_with("/images/")) return RequestBucket{"images", seconds(4)};
  if (path.starts_with("/files/")) {
    // Metadata is a lighter tier than the file's content: its own bucket, spaced closer.
    if (path.ends_with("/meta")) return RequestBucket{"file-meta", seconds(1)};
    if (path.find("/nodes") != std::string_view::npos) return RequestBucket{"file-nodes", seconds(15)};
    return RequestBucket{"file-content", seconds(15)};
  }
  if (path.starts_with("/teams/") || path.starts_with("/projects/")) return RequestBucket{"metadata", seconds(2)};
  return RequestBucket{"default", seconds(2)};
}

long long shown_wait_seconds(std::chrono::nanoseconds remaining) {
  long long whole = std::chrono::duration_cast<std::chrono::seconds>(remaining).count();
  return whole < 1 ? 1 : whole;
}

RequestGate::RequestGate()
    : RequestGate([] { return std::chrono::steady_clock::now(); },
                  [](std::chrono::nanoseconds wait) { std::this_thread::sleep_for(wait); }) {}

RequestGate::RequestGate(Clock clock, Sleeper sleeper) : clock_(std::move(clock)), sleeper_(std::move(sleeper)) {}

std::optional<RequestGate::TimePoint> RequestGate::wait_for_slot(std::string_view path) {
  std::optional<RequestBucket> bucket = classify_figma_request(path);
  if (!bucket) return std::nullopt;
  const std::chrono::nanoseconds spacing = bucket->spacing;
  while (true) {
    std::chrono::nanoseconds remaining{};
    TimePoint now;
    {
      std::lock_guard lock(mutex_);
      now = clock_();
      try {
        auto entry = last_admitted_.find(bucket->name);
        std::chrono::nanoseconds elapsed = spacing;
        if (entry != last_admitted_.end()) elapsed = std::max(now - entry->second, std::chrono::nanoseconds::zero());
        if (elapsed >= spacing) {
          if (entry != last_admitted_.end()) {
            entry->second = now;
          } else {
            last_admitted_.emplace(std::string(bucket->name), now);
          }
          return now;
        }
        remaining = spacing - elapsed;
      } catch (...) {
        return std::nullopt;  // the table could not record: let the request through unpaced
      }
    }
    write_diagnostic_line("Tessary Figma API: waiting " + std::to_string(shown_wait_seconds(remaining)) +
                          "s before next " + std::string(bucket->name) + " request");
    sleeper_(remaining);
  }
}

RequestGate& shared_request_gate() {
  static RequestGate gate;
  return gate;
}

}  // namespace tessary::figma
