#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

// The clock and summaries every native benchmark reports with.
namespace tessary::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The value below which p percent of the values lie (p = 50 is the median).
inline double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(values.size() * p / 100))];
}

inline double median(std::vector<double> values) { return percentile(std::move(values), 50); }

}  // namespace tessary::bench
