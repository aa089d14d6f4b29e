/*
 * Reads files, pages and active frames from the library database into batches for the index,
 * either for one change (read_scope) or for the whole library, handed to a callback batch by batch
 * (read_library). Names are read first and put into a batch before its frames, because a batch
 * drops frames whose file or page it does not know. Rows go straight from the statement into the
 * batch, and a failed step ends the reading with its failure.
 */
#include "library/index/index_source.h"

#include <cmath>
#include <string>
#include <vector>

namespace tessary::library {
namespace {

// The column order must match the numbers in frame_row. The query ends inside its WHERE clause, so
// that callers can append further AND conditions. A null status counts as active.
constexpr char kFrameColumns[] =
    "SELECT rowid, file_id, page_id, figma_node_id, name, search_text, tags, updated_at, sort_order "
    "FROM figma_frames WHERE COALESCE(status, 'active') = 'active'";

double number_or_nan(const sqlite::Statement& row, int column) {
  return row.column_type(column) == sqlite::ColumnType::kNull ? NAN : row.column_double(column);
}

// The text fields are views into the statement's current row, so the frame must be used before the
// next step; add_frame copies what it keeps.
FrameRow frame_row(const sqlite::Statement& row) {
  FrameRow frame;
  frame.rowid = row.column_int(0);
  frame.file_id = row.column_text(1);
  frame.page_id = row.column_text(2);
  frame.node_id = row.column_text(3);
  frame.name = row.column_text(4);
  frame.text = row.column_text(5);
  frame.tags_json = row.column_text(6);
  frame.updated_at = row.column_text(7);
  double sort_order = number_or_nan(row, 8);
  frame.sort_order = std::isnan(sort_order) ? -INFINITY : sort_order;
  return frame;
}

// Steps through a statement's rows, calling `each` for every one.
template <typename Each>
Status each_row(Result<sqlite::Statement>& statement, Each each) {
  // Taking the result of prepare as it is lets a statement that failed to prepare be reported
  // here, without a check in each caller.
  if (!statement) return statement.failure();
  while (true) {
    auto row = statement.value().step();
    if (!row) return row.failure();
    if (!row.value()) return ok_status();
    each(statement.value());
  }
}

// Copies of the names, kept apart from the batch because each new batch numbers its files and
// pages afresh and needs them again. Entries at the same place in the file lists, or in the page
// lists, belong together.
struct Names {
  std::vector<std::string> file_ids, file_workspaces, file_names;
  std::vector<std::string> page_ids, page_names;
  std::vector<double> page_orders;

  void add_to(IndexBatch& batch) const {
    for (size_t i = 0; i < file_ids.size(); ++i) batch.add_file(file_ids[i], file_workspaces[i], file_names[i]);
    for (size_t i = 0; i < page_ids.size(); ++i) batch.add_page(page_ids[i], page_names[i], page_orders[i]);
  }
};

// An empty file id means that the queries have no parameter to bind.
Status read_names(sqlite::Database& db, const char* files_sql, const char* pages_sql, std::string_view file_id,
                  Names& names) {
  auto files = db.prepare(files_sql);
  if (files && !file_id.empty()) files.value().bind_text(1, file_id);
  auto read_files = each_row(files, [&](const sqlite::Statement& row) {
    names.file_ids.emplace_back(row.column_text(0));
    names.file_workspaces.emplace_back(row.column_text(1));
    names.file_names.emplace_back(row.column_text(2));
  });
  if (!read_files) return read_files;
  auto pages = db.prepare(pages_sql);
  if (pages && !file_id.empty()) pages.value().bind_text(1, file_id);
  return each_row(pages, [&](const sqlite::Statement& row) {
    names.page_ids.emplace_back(row.column_text(0));
    names.page_names.emplace_back(row.column_text(1));
    names.page_orders.push_back(number_or_nan(row, 2));
  });
}

}  // namespace

Status read_scope(sqlite::Database& db, const IndexScope& scope, IndexBatch& batch) {
  if (scope.kind != IndexScope::Kind::kFile && scope.kind != IndexScope::Kind::kPages) return ok_status();
  if (scope.id.empty()) return ok_status();
  Names names;
  auto read = read_names(db, "SELECT id, workspace_id, name FROM figma_files WHERE id = ?1",
                         "SELECT id, name, sort_order FROM figma_pages WHERE file_id = ?1", scope.id, names);
  if (!read) return read;
  if (names.file_ids.empty()) return ok_status();
  names.add_to(batch);
  auto add = [&](const sqlite::Statement& row) { batch.add_frame(frame_row(row)); };
  if (scope.kind == IndexScope::Kind::kFile) {
    auto frames = db.prepare(std::string(kFrameColumns) + " AND file_id = ?1");
    if (frames) frames.value().bind_text(1, scope.id);
    return each_row(frames, add);
  }
  auto frames = db.prepare(std::string(kFrameColumns) + " AND file_id = ?1 AND page_id = ?2");
  for (const auto& page_id : scope.page_ids) {
    if (frames) {
      // One statement serves all the pages, and SQLite refuses new bindings on a statement that
      // has been stepped and not reset.
      frames.value().reset();
      frames.value().bind_text(1, scope.id);
      frames.value().bind_text(2, page_id);
    }
    if (auto done = each_row(frames, add); !done) return done;
  }
  return ok_status();
}

Result<size_t> count_file_frames(sqlite::Database& db, std::string_view file_id) {
  // Frames of pages the file does not have are not listed, as read_scope leaves them out.
  auto count = db.prepare(
      "SELECT COUNT(*) FROM figma_frames fr JOIN figma_pages p ON p.id = fr.page_id AND p.file_id = fr.file_id "
      "WHERE fr.file_id = ?1 AND COALESCE(fr.status, 'active') = 'active'");
  if (!count) return count.failure();
  count.value().bind_text(1, file_id);
  // COUNT without GROUP BY gives exactly one row, even when nothing matches, so one step is
  // enough.
  auto row = count.value().step();
  if (!row) return row.failure();
  return static_cast<size_t>(count.value().column_int(0));
}

Status read_library(sqlite::Database& db, size_t batch_frames, const std::function<void(IndexBatch&&)>& take) {
  Names names;
  auto read = read_names(db, "SELECT id, workspace_id, name FROM figma_files",
                         "SELECT id, name, sort_order FROM figma_pages", {}, names);
  if (!read) return read;
  IndexBatch batch;
  names.add_to(batch);
  auto frames = db.prepare(kFrameColumns);
  auto done = each_row(frames, [&](const sqlite::Statement& row) {
    batch.add_frame(frame_row(row));
    // This counts the frames the batch kept, not the rows read: with a limit of 1,000 and 2,500
    // kept frames, take gets 1,000, 1,000 and then 500.
    if (batch.frames().size() >= batch_frames) {
      take(std::move(batch));
      batch = IndexBatch();
      names.add_to(batch);
    }
  });
  // Batches handed over before a failure stay with the callback; the frames gathered since then
  // are dropped.
  if (!done) return done;
  if (!batch.empty()) take(std::move(batch));
  return ok_status();
}

}  // namespace tessary::library
