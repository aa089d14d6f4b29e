/*
 * Scales a parsed save time down to a small score: 1,700,000,000,000 milliseconds give 0.17.
 */
#include "library/index/recency.h"

#include "foundation/timestamps.h"

namespace tessary::library {

double recency_bonus(std::string_view updated_at) {
  auto ms = parse_timestamp_ms(updated_at);
  if (!ms) return 0;
  double bonus = *ms / 1e13;
  return bonus > 0 ? bonus : 0;
}

}  // namespace tessary::library
