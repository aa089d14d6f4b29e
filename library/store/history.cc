/*
 * Appends rows to the search and sync history tables, one prepared insert per call, handing back
 * any failure to prepare or run it.
 */
#include "library/store/history.h"

#include <string>

#include "library/store/ids.h"

namespace tessary::library {

Status record_search_event(sqlite::Database& db, std::string_view query, int64_t result_count, std::string_view now) {
  auto insert = db.prepare("INSERT INTO search_events (id, query, result_count, created_at) VALUES (?1, ?2, ?3, ?4)");
  if (!insert) return insert.failure();
  std::string id = new_event_id("search");
  insert.value().bind_text(1, id);
  insert.value().bind_text(2, query);
  insert.value().bind_int(3, result_count);
  insert.value().bind_text(4, now);
  return insert.value().run();
}

// The one `now` fills both the start and creation times, through the repeated ?4.
Status record_sync_job(sqlite::Database& db, std::string_view status, int64_t progress, std::string_view now) {
  auto insert = db.prepare(
      "INSERT INTO sync_jobs (id, job_type, status, progress, started_at, finished_at, created_at) "
      "VALUES (?1, 'save', ?2, ?3, ?4, ?5, ?4)");
  if (!insert) return insert.failure();
  std::string id = new_event_id("sync");
  insert.value().bind_text(1, id);
  insert.value().bind_text(2, status);
  insert.value().bind_int(3, progress);
  insert.value().bind_text(4, now);
  // Only the exact status "synced" counts as finished and gets an end time, equal to the start;
  // with any other status the column is null.
  if (status == "synced") {
    insert.value().bind_text(5, now);
  } else {
    insert.value().bind_null(5);
  }
  return insert.value().run();
}

}  // namespace tessary::library
