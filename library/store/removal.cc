#include "library/store/removal.h"

#include <initializer_list>
#include <optional>

#include "library/store/ids.h"

namespace tessary::library {
namespace {

// Runs one statement with text values bound in order.
Status run(sqlite::Database& db, std::string_view sql, std::initializer_list<std::string_view> values) {
  auto statement = db.prepare(sql);
  if (!statement) return statement.failure();
  int index = 1;
  for (std::string_view value : values) statement.value().bind_text(index++, value);
  return statement.value().run();
}

}  // namespace

Result<IndexScope> delete_page(sqlite::Database& db, std::string_view page_id, std::string_view now) {
  auto owner = db.prepare("SELECT file_id FROM figma_pages WHERE id = ?1");
  if (!owner) return owner.failure();
  owner.value().bind_text(1, page_id);
  auto found = owner.value().step();
  if (!found) return found.failure();
  std::optional<std::string> file_id;
  if (found.value()) file_id = std::string(owner.value().column_text(0));
  owner.value().reset();

  // The file's frames are found through its lookup; frames of a page whose row is gone through
  // the whole table.
  Status frames = file_id ? run(db, "DELETE FROM figma_frames WHERE file_id = ?1 AND page_id = ?2", {*file_id, page_id})
                          : run(db, "DELETE FROM figma_frames WHERE page_id = ?1", {page_id});
  if (!frames) return frames.failure();
  if (auto page = run(db, "DELETE FROM figma_pages WHERE id = ?1", {page_id}); !page) return page.failure();
  if (file_id) {
    auto recount = run(db,
                       "UPDATE figma_files SET total_pages = (SELECT COUNT(*) FROM figma_pages WHERE file_id = ?1), "
                       "total_frames = (SELECT COUNT(*) FROM figma_frames WHERE file_id = ?1 AND "
                       "COALESCE(status, 'active') = 'active'), updated_at = ?2 WHERE id = ?1",
                       {*file_id, now});
    if (!recount) return recount.failure();
    auto empty = run(db, "DELETE FROM figma_files WHERE id = ?1 AND total_pages = 0", {*file_id});
    if (!empty) return empty.failure();
  }
  return IndexScope{IndexScope::Kind::kPages, file_id.value_or(""), {std::string(page_id)}};
}

Result<IndexScope> delete_file(sqlite::Database& db, std::string_view file_id) {
  for (const char* sql : {"DELETE FROM figma_frames WHERE file_id = ?1", "DELETE FROM figma_pages WHERE file_id = ?1",
                          "DELETE FROM figma_files WHERE id = ?1"}) {
    if (auto done = run(db, sql, {file_id}); !done) return done.failure();
  }
  return IndexScope{IndexScope::Kind::kFile, std::string(file_id), {}};
}

Result<IndexScope> clear_workspace(sqlite::Database& db, std::string_view workspace_id) {
  constexpr char kFilesOf[] = "(SELECT id FROM figma_files WHERE workspace_id = ?1)";
  for (const std::string& sql : {std::string("DELETE FROM figma_frames WHERE file_id IN ") + kFilesOf,
                                 std::string("DELETE FROM figma_pages WHERE file_id IN ") + kFilesOf,
                                 std::string("DELETE FROM figma_files WHERE workspace_id = ?1")}) {
    if (auto done = run(db, sql, {workspace_id}); !done) return done.failure();
  }
  if (auto done = db.exec("DELETE FROM sync_jobs; DELETE FROM search_events;"); !done) return done.failure();
  return IndexScope{IndexScope::Kind::kWorkspace, std::string(workspace_id), {}};
}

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
  if (status == "synced") {
    insert.value().bind_text(5, now);
  } else {
    insert.value().bind_null(5);
  }
  return insert.value().run();
}

}  // namespace tessary::library
