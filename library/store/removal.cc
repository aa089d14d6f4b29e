/*
 * Deletes a page, a file or a whole workspace from the library tables and reports the scope whose
 * frames are gone, so that an index can follow. Each function runs its statements in turn and
 * stops at the first failure, leaving the earlier deletions to the caller's transaction. Frames go
 * before pages and pages before files, and that order matters wherever a later statement looks up
 * rows by their owner.
 */
#include "library/store/removal.h"

#include <optional>
#include <string>

namespace tessary::library {

Result<IndexScope> delete_page(sqlite::Database& db, std::string_view page_id, std::string_view now) {
  // The owner is read first because the page row that names it is deleted below.
  auto owner = db.prepare("SELECT file_id FROM figma_pages WHERE id = ?1");
  if (!owner) return owner.failure();
  owner.value().bind_text(1, page_id);
  auto found = owner.value().step();
  if (!found) return found.failure();
  std::optional<std::string> file_id;
  if (found.value()) file_id = std::string(owner.value().column_text(0));
  // Closes the lookup before the deletes touch the same table; the id was copied out above, as the
  // column text belongs to the statement.
  owner.value().reset();

  // The file's frames are found through its lookup; frames of a page whose row is gone through
  // the whole table.
  Status frames = file_id ? db.run("DELETE FROM figma_frames WHERE file_id = ?1 AND page_id = ?2", {*file_id, page_id})
                          : db.run("DELETE FROM figma_frames WHERE page_id = ?1", {page_id});
  if (!frames) return frames.failure();
  if (auto page = db.run("DELETE FROM figma_pages WHERE id = ?1", {page_id}); !page) return page.failure();
  if (file_id) {
    // Has to follow both deletes, since the subqueries count what is left. Stale frames aren't
    // counted.
    auto recount = db.run(
        "UPDATE figma_files SET total_pages = (SELECT COUNT(*) FROM figma_pages WHERE file_id = ?1), "
        "total_frames = (SELECT COUNT(*) FROM figma_frames WHERE file_id = ?1 AND "
        "COALESCE(status, 'active') = 'active'), updated_at = ?2 WHERE id = ?1",
        {*file_id, now});
    if (!recount) return recount.failure();
    // Relies on the total just written: deleting a file's only page makes it 0 and the file row
    // goes, while with two pages it is 1 and the row stays.
    auto empty = db.run("DELETE FROM figma_files WHERE id = ?1 AND total_pages = 0", {*file_id});
    if (!empty) return empty.failure();
  }
  // When the page row was already missing, the file id in the scope is empty and the page id alone
  // tells what left.
  return IndexScope{IndexScope::Kind::kPages, file_id.value_or(""), {std::string(page_id)}};
}

Result<IndexScope> delete_file(sqlite::Database& db, std::string_view file_id) {
  for (const char* sql : {"DELETE FROM figma_frames WHERE file_id = ?1", "DELETE FROM figma_pages WHERE file_id = ?1",
                          "DELETE FROM figma_files WHERE id = ?1"}) {
    if (auto done = db.run(sql, {file_id}); !done) return done.failure();
  }
  return IndexScope{IndexScope::Kind::kFile, std::string(file_id), {}};
}

Result<IndexScope> clear_workspace(sqlite::Database& db, std::string_view workspace_id) {
  // The first two deletes find their rows through the workspace's file rows, so those must go
  // last; deleted earlier, the subquery would be empty and pages and frames would be left behind.
  constexpr char kFilesOf[] = "(SELECT id FROM figma_files WHERE workspace_id = ?1)";
  for (const std::string& sql : {std::string("DELETE FROM figma_frames WHERE file_id IN ") + kFilesOf,
                                 std::string("DELETE FROM figma_pages WHERE file_id IN ") + kFilesOf,
                                 std::string("DELETE FROM figma_files WHERE workspace_id = ?1")}) {
    if (auto done = db.run(sql, {workspace_id}); !done) return done.failure();
  }
  // These deletes have no workspace condition: the history of every workspace goes.
  if (auto done = db.exec("DELETE FROM sync_jobs; DELETE FROM search_events;"); !done) return done.failure();
  return IndexScope{IndexScope::Kind::kWorkspace, std::string(workspace_id), {}};
}

}  // namespace tessary::library
