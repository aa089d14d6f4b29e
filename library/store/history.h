#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/result.h"
#include "platform/sqlite/sqlite.h"

namespace tessary::library {

// The library's history rows, each with a new id and `now`.

[[nodiscard]] Status record_search_event(sqlite::Database& db, std::string_view query, int64_t result_count,
                                         std::string_view now);
// A sync job row is written for each real save of indexed pages, as job type 'save' (libraries
// of earlier versions hold 'mock-sync' rows, which nothing reads).
[[nodiscard]] Status record_sync_job(sqlite::Database& db, std::string_view status, int64_t progress,
                                     std::string_view now);

}  // namespace tessary::library
