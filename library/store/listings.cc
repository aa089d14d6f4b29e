/*
 * Turns rows of the library database into JSON objects for files, pages and frames. File and page
 * lists run one query and write the whole array, while frame records keep a prepared statement
 * that is bound again for each frame and appends to the caller's text. Both go through one small
 * writer that reads columns by position and places the commas. A caller thus has to keep each
 * SELECT list and the column numbers used with it in step.
 */
#include "library/store/listings.h"

#include "foundation/json_text.h"
#include "library/change.h"

namespace tessary::library {
namespace {

using sqlite::ColumnType;
using sqlite::Statement;

// Writes `"key":` and the column as the records read it.
class RecordWriter {
 public:
  // Opens the object at once, so each writer needs one matching end() or the JSON stays unclosed.
  // It holds references only: the statement must stay on its row until the members are written.
  RecordWriter(const Statement& row, std::string& out) : row_(row), out_(out) { out_.push_back('{'); }

  void text(const char* key, int column) {  // null reads as ""
    name(key);
    append_json_string(out_, row_.column_text(column));
  }
  // Keeps a missing value apart from an empty one, which text() would merge into "".
  void text_or_null(const char* key, int column) {
    name(key);
    if (row_.column_type(column) == ColumnType::kNull) {
      out_ += "null";
    } else {
      append_json_string(out_, row_.column_text(column));
    }
  }
  void number_or_null(const char* key, int column) {
    name(key);
    if (row_.column_type(column) == ColumnType::kNull) {
      out_ += "null";
    } else {
      append_json_number(out_, row_.column_double(column));
    }
  }
  void number(const char* key, int column) {  // null reads as 0
    name(key);
    append_json_number(out_, row_.column_type(column) == ColumnType::kNull ? 0 : row_.column_double(column));
  }
  // The value goes in unescaped, so it has to be complete JSON already, such as a list.
  void raw(const char* key, std::string_view json) {
    name(key);
    out_ += json;
  }
  // The comma before `extra` relies on at least one member having been written; `extra` itself
  // brings neither braces nor a leading comma.
  void end(std::string_view extra = {}) {
    if (!extra.empty()) out_.append(",").append(extra);
    out_.push_back('}');
  }

 private:
  void name(const char* key) {
    // The last character tells whether this is the first member: just after the opening it is '{',
    // while a finished value ends in a quote, digit, bracket or letter. No separate flag is
    // needed, even when `out_` already holds earlier records.
    if (out_.back() != '{') out_.push_back(',');
    out_.push_back('"');
    // Keys are copied without escaping, so they must be plain literals.
    out_.append(key);
    out_.append("\":");
  }
  const Statement& row_;
  std::string& out_;
};

// Runs a listing query with one text value and writes each row with `write`.
template <typename Write>
Result<std::string> listing(sqlite::Database& db, std::string_view sql, std::string_view value, Write write) {
  auto statement = db.prepare(sql);
  if (!statement) return statement.failure();
  statement.value().bind_text(1, value);
  std::string out = "[";
  while (true) {
    // A step gives three outcomes: a failure, which discards the text built so far; false at the
    // end of the rows; or true with a row ready to read.
    auto row = statement.value().step();
    if (!row) return row.failure();
    if (!row.value()) break;
    // Size 1 means only the opening bracket is there, so the first record gets no comma. No rows
    // at all gives "[]".
    if (out.size() > 1) out.push_back(',');
    RecordWriter record(statement.value(), out);
    write(record);
    record.end();
  }
  out.push_back(']');
  return out;
}

// A stored tag list as a JSON list of texts.
std::string tags_list_json(std::string_view stored) {
  std::string out = "[";
  for (const auto& tag : stored_tags(stored)) {
    if (out.size() > 1) out.push_back(',');
    append_json_string(out, tag);
  }
  out.push_back(']');
  return out;
}

}  // namespace

Result<std::string> files_json(sqlite::Database& db, std::string_view workspace_id) {
  return listing(db,
                 "SELECT id, workspace_id, figma_file_key, name, cover_thumb_path, last_indexed_at, total_pages, "
                 "total_frames, sync_status, updated_at FROM figma_files WHERE workspace_id = ?1 "
                 "ORDER BY updated_at DESC",
                 workspace_id, [](RecordWriter& r) {
                   r.text("id", 0);
                   r.text("workspaceId", 1);
                   r.text("figmaFileKey", 2);
                   r.text("name", 3);
                   r.text_or_null("coverThumbPath", 4);
                   r.text("lastIndexedAt", 5);
                   r.number("totalPages", 6);
                   r.number("totalFrames", 7);
                   r.text("syncStatus", 8);
                   r.text("updatedAt", 9);
                 });
}

Result<std::string> pages_json(sqlite::Database& db, std::string_view workspace_id) {
  // Pages of the same file stay together even when two files share an update time. Frames are
  // counted file by file, in the order the frames' index holds them.
  return listing(db,
                 "SELECT p.id, p.file_id, p.figma_page_id, p.name, p.sort_order, p.frame_count, "
                 "COALESCE(c.active_frames, 0), f.name, p.updated_at "
                 "FROM figma_pages p JOIN figma_files f ON f.id = p.file_id "
                 "LEFT JOIN (SELECT file_id, page_id, COUNT(*) AS active_frames FROM figma_frames "
                 "WHERE COALESCE(status, 'active') = 'active' AND file_id IN "
                 "(SELECT id FROM figma_files WHERE workspace_id = ?1) GROUP BY file_id, page_id) c "
                 "ON c.page_id = p.id AND c.file_id = p.file_id "
                 "WHERE f.workspace_id = ?1 ORDER BY f.updated_at DESC, f.id, p.sort_order ASC",
                 workspace_id, [](RecordWriter& r) {
                   r.text("id", 0);
                   r.text("fileId", 1);
                   r.text("figmaPageId", 2);
                   r.text("name", 3);
                   r.number("sortOrder", 4);
                   // This is the count stored with the page at its save, while the next member is
                   // counted now from active frames. They can differ, for instance after frames
                   // have gone stale. A page with no active frame has no row in the grouped
                   // subquery, and the COALESCE makes that 0.
                   r.number("frameCount", 5);
                   r.number("indexedFrameCount", 6);
                   r.text("fileName", 7);
                   r.text("updatedAt", 8);
                 });
}

Result<FrameRecords> FrameRecords::prepare(sqlite::Database& db, FrameKey key) {
  // Both forms share the column list, which append_row reads by position, and use ?1 for the key,
  // so the append overload called has to match the key chosen here. The row number form takes a
  // frame of any status; the id form passes over stale ones. The inner joins also leave out a
  // frame whose file or page row is missing.
  auto statement = db.prepare(
      std::string("SELECT fr.id, fr.file_id, fr.page_id, fr.figma_node_id, fr.name, fr.frame_type, fr.search_text, "
                  "fr.tags, fr.thumb_path, fr.image_path, fr.figma_url, fr.node_hash, fr.parent_node_id, "
                  "fr.section_name, fr.x, fr.y, fr.width, fr.height, COALESCE(fr.status, 'active'), fr.sort_order, "
                  "f.name, p.name, fr.updated_at, fr.last_indexed_at FROM figma_frames fr "
                  "JOIN figma_files f ON f.id = fr.file_id JOIN figma_pages p ON p.id = fr.page_id WHERE ") +
      (key == FrameKey::kRowid ? "fr.rowid = ?1" : "fr.id = ?1 AND COALESCE(fr.status, 'active') = 'active'"));
  if (!statement) return statement.failure();
  return FrameRecords(std::move(statement.value()));
}

Result<bool> FrameRecords::append(int64_t rowid, std::string_view extra, std::string& out) {
  // SQLite refuses new bindings on a statement that has been stepped and not reset, and an earlier
  // call that found no row or failed returns without resetting. Hence the reset comes first here.
  statement_.reset();
  statement_.bind_int(1, rowid);
  return append_row(extra, out);
}

Result<bool> FrameRecords::append(std::string_view frame_id, std::string_view extra, std::string& out) {
  statement_.reset();
  statement_.bind_text(1, frame_id);
  return append_row(extra, out);
}

Result<bool> FrameRecords::append_row(std::string_view extra, std::string& out) {
  auto row = statement_.step();
  if (!row) return row.failure();
  // Nothing has been written to `out` yet, so a missing row leaves it just as the caller passed
  // it.
  if (!row.value()) return false;
  RecordWriter r(statement_, out);
  r.text("id", 0);
  r.text("fileId", 1);
  r.text("pageId", 2);
  r.text("figmaNodeId", 3);
  r.text("name", 4);
  r.text("frameType", 5);
  r.text("searchText", 6);
  // The stored tags are rebuilt as a list first, so they go in raw; text() would turn the list
  // into one quoted string.
  r.raw("tags", tags_list_json(statement_.column_text(7)));
  r.text("thumbPath", 8);
  r.text_or_null("imagePath", 9);
  r.text("figmaUrl", 10);
  r.text_or_null("nodeHash", 11);
  r.text_or_null("parentNodeId", 12);
  r.text_or_null("sectionName", 13);
  r.number_or_null("x", 14);
  r.number_or_null("y", 15);
  r.number_or_null("width", 16);
  r.number_or_null("height", 17);
  r.text("status", 18);
  r.number("sortOrder", 19);
  r.text("fileName", 20);
  r.text("pageName", 21);
  r.text("updatedAt", 22);
  r.text("lastIndexedAt", 23);
  r.end(extra);
  // Ends the read now that the columns are copied out, so the statement holds no read open until
  // the next call.
  statement_.reset();
  return true;
}

}  // namespace tessary::library
