#include "figma/time_limits.h"

#include <mutex>

namespace tessary::figma {
namespace {

std::mutex limits_mutex;
TimeLimits limits_in_force;  // guarded by limits_mutex

}  // namespace

TimeLimits current_time_limits() {
  std::lock_guard lock(limits_mutex);
  return limits_in_force;
}

ScopedTimeLimits::ScopedTimeLimits(const TimeLimits& limits) {
  std::lock_guard lock(limits_mutex);
  previous_ = limits_in_force;
  limits_in_force = limits;
}

ScopedTimeLimits::~ScopedTimeLimits() {
  std::lock_guard lock(limits_mutex);
  limits_in_force = previous_;
}

}  // namespace tessary::figma
