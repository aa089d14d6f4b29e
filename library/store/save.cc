/*
 * Writes one payload into the library: workspace, file, pages with their frames, then stale marks
 * and totals. Rows are replaced under ids composed from the workspace, file key and node ids, so a
 * repeated save updates instead of adding. Frames the save didn't write are told apart by row
 * number, which makes the order essential: the highest number is read before the first frame
 * insert, and marking follows the last. The result names the file and the scope that changed. No
 * transaction is opened here, so undoing a save that fails midway is up to the caller.
 */
#include "library/store/save.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "foundation/json_text.h"
#include "library/store/ids.h"
#include "library/store/placeholder.h"

namespace tessary::library {
namespace {

// IGNORE leaves a workspace that already exists as it is, with its name and times.
constexpr char kInsertWorkspace[] =
    "INSERT OR IGNORE INTO workspaces (id, name, created_at, updated_at) VALUES (?1, 'Local Design Memory', ?2, ?2)";
// REPLACE removes the old row and inserts a new one, so the creation time becomes that of this
// save too, as ?6 fills all three times.
constexpr char kReplaceFile[] =
    "INSERT OR REPLACE INTO figma_files (id, workspace_id, figma_file_key, name, cover_thumb_path, last_indexed_at, "
    "total_pages, total_frames, sync_status, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'synced', ?6, ?6)";
// Starts at INTO so that the same columns serve both INSERT OR REPLACE and INSERT OR IGNORE.
constexpr char kPageColumns[] =
    " INTO figma_pages (id, file_id, figma_page_id, name, sort_order, frame_count, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)";
// As the old row is removed, a column not listed here falls back to its default instead of keeping
// its earlier value.
constexpr char kReplaceFrame[] =
    "INSERT OR REPLACE INTO figma_frames (id, file_id, page_id, figma_node_id, name, frame_type, search_text, tags, "
    "thumb_path, figma_url, node_hash, parent_node_id, section_name, x, y, width, height, status, sort_order, "
    "created_at, updated_at, last_indexed_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, 'active', ?18, ?19, ?19, ?19)";
// A row a save writes gets a row number above every earlier one (SQLite numbers a new row one
// past the highest), so the rows of the file not written by this save are those numbered at or
// below the highest number before it.
constexpr char kHighestRow[] = "SELECT COALESCE(MAX(rowid), 0) FROM figma_frames";
constexpr char kMarkFileStale[] =
    "UPDATE figma_frames SET status = 'stale', updated_at = ?1 WHERE file_id = ?2 AND rowid <= ?3";
constexpr char kMarkPageStale[] =
    "UPDATE figma_frames SET status = 'stale', updated_at = ?1 WHERE file_id = ?2 AND page_id = ?3 AND rowid <= ?4";
constexpr char kRecount[] =
    "UPDATE figma_files SET total_pages = (SELECT COUNT(*) FROM figma_pages WHERE file_id = ?1), "
    "total_frames = (SELECT COUNT(*) FROM figma_frames WHERE file_id = ?1 AND status = 'active'), updated_at = ?2 "
    "WHERE id = ?1";

void bind_number_or_null(sqlite::Statement& statement, int index, double value) {
  // NaN stands for a number the payload doesn't have; it is stored as null, which the record
  // reader then gives as null.
  if (std::isnan(value)) {
    statement.bind_null(index);
  } else {
    statement.bind_double(index, value);
  }
}

void bind_text_or_null(sqlite::Statement& statement, int index, bool present, std::string_view text) {
  if (present) {
    statement.bind_text(index, text);
  } else {
    statement.bind_null(index);
  }
}

Error failed(std::string_view step, const Error& error) {
  return error.prefixed("Could not save the file (" + std::string(step) + "): ");
}

}  // namespace

void frame_tags_json(const Payload& payload, const PayloadFrame& frame, std::string& out) {
  // Assigning keeps the buffer's capacity, so one string can serve every frame of a save. The
  // frame's tags are a run in the payload's shared list: first_tag 4 and tag_count 2 mean entries
  // 4 and 5.
  out.assign("[");
  for (uint32_t i = 0; i < frame.tag_count; ++i) {
    if (i > 0) out.push_back(',');
    append_json_string(out, payload.tags[frame.first_tag + i]);
  }
  out.push_back(']');
}

Result<SavedFile> write_payload(sqlite::Database& db, const Payload& payload, std::string_view workspace_id,
                                std::string_view now, std::vector<int64_t>* rowids) {
  // Entries line up with payload.frames, not with the order of insertion. One that stays 0 belongs
  // to a frame no page's range covers.
  if (rowids != nullptr) rowids->assign(payload.frames.size(), 0);
  SavedFile saved;
  saved.file_id = file_row_id(workspace_id, payload.file_key);
  const std::string& file_id = saved.file_id;

  auto workspace = db.prepare(kInsertWorkspace);
  if (!workspace) return failed("workspace", workspace.failure());
  workspace.value().bind_text(1, workspace_id);
  workspace.value().bind_text(2, now);
  if (auto done = workspace.value().run(); !done) return failed("workspace", done.failure());

  auto file = db.prepare(kReplaceFile);
  if (!file) return failed("file", file.failure());
  file.value().bind_text(1, file_id);
  file.value().bind_text(2, workspace_id);
  file.value().bind_text(3, payload.file_key);
  file.value().bind_text(4, payload.file_name);
  bind_text_or_null(file.value(), 5, payload.has_cover, payload.cover);
  file.value().bind_text(6, now);
  file.value().bind_int(7, static_cast<int64_t>(payload.pages.size()));
  file.value().bind_int(8, static_cast<int64_t>(payload.frames.size()));
  if (auto done = file.value().run(); !done) return failed("file", done.failure());

  auto highest = db.prepare(kHighestRow);
  if (!highest) return failed("frames", highest.failure());
  if (auto row = highest.value().step(); !row) return failed("frames", row.failure());
  // An aggregate without GROUP BY gives one row even on an empty table, where COALESCE makes it 0,
  // so there is no check for a missing row.
  const int64_t highest_before = highest.value().column_int(0);
  // Once the largest possible row number is taken, SQLite picks unused numbers at random, and new
  // rows would no longer be sure to lie above the earlier ones. Stopping at half the range keeps
  // well away from that.
  if (highest_before > std::numeric_limits<int64_t>::max() / 2) {
    return fail("Could not save the file: the library has used up its row numbers");
  }

  // Prepared once and reset after each run, so a large payload doesn't parse the same SQL for
  // every row.
  auto replace_page = db.prepare(std::string("INSERT OR REPLACE") + kPageColumns);
  auto keep_page = db.prepare(std::string("INSERT OR IGNORE") + kPageColumns);
  auto frame_insert = db.prepare(kReplaceFrame);
  if (!replace_page || !keep_page || !frame_insert) {
    return failed("pages", !replace_page ? replace_page.failure()
                           : !keep_page  ? keep_page.failure()
                                         : frame_insert.failure());
  }
  std::string tags, frame_id, placeholder;
  std::vector<std::string> pages_with_frames;
  for (const PayloadPage& page : payload.pages) {
    std::string page_id = node_row_id(file_id, page.id);
    // In a partial save, a page without frames is merely mentioned, not emptied. It is inserted
    // with IGNORE, so a stored row keeps its name and count, and a row is added only if there was
    // none.
    bool placeholder_only = payload.partial && page.frame_total == 0;
    sqlite::Statement& statement = placeholder_only ? keep_page.value() : replace_page.value();
    statement.bind_text(1, page_id);
    statement.bind_text(2, file_id);
    statement.bind_text(3, page.id);
    statement.bind_text(4, page.name);
    bind_number_or_null(statement, 5, page.sort_order);
    // A count given by the payload wins over the number of frames it carries, so the two may
    // differ; NaN falls back to the frames present.
    double frame_count = std::isnan(page.frame_count) ? (placeholder_only ? 0 : page.frame_total) : page.frame_count;
    statement.bind_double(6, frame_count);
    statement.bind_text(7, now);
    if (auto done = statement.run(); !done) return failed("page " + std::string(page.name), done.failure());
    statement.reset();
    // Only these pages are marked stale and reported after a partial save; listing a page without
    // frames would retire the frames it already has.
    if (page.frame_total > 0) pages_with_frames.push_back(page_id);

    sqlite::Statement& insert = frame_insert.value();
    for (uint32_t position = 0; position < page.frame_total; ++position) {
      const PayloadFrame& frame = payload.frames[page.first_frame + position];
      frame_id = node_row_id(file_id, frame.id);
      frame_tags_json(payload, frame, tags);
      // The string lives outside the loop, so the view bound to ?9 stays valid through the run. It
      // is rebuilt whenever it is needed, so no frame gets an earlier frame's colour.
      if (frame.thumb.empty()) placeholder = placeholder_thumb(frame.id);
      insert.bind_text(1, frame_id);
      insert.bind_text(2, file_id);
      insert.bind_text(3, page_id);
      insert.bind_text(4, frame.id);
      insert.bind_text(5, frame.name);
      insert.bind_text(6, frame.type);
      insert.bind_text(7, frame.text);
      insert.bind_text(8, tags);
      insert.bind_text(9, frame.thumb.empty() ? std::string_view(placeholder) : frame.thumb);
      insert.bind_text(10, frame.figma_url);
      bind_text_or_null(insert, 11, frame.has_hash, frame.hash);
      bind_text_or_null(insert, 12, frame.has_parent_id, frame.parent_id);
      bind_text_or_null(insert, 13, frame.has_section_name, frame.section_name);
      bind_number_or_null(insert, 14, frame.x);
      bind_number_or_null(insert, 15, frame.y);
      bind_number_or_null(insert, 16, frame.width);
      bind_number_or_null(insert, 17, frame.height);
      // Without a sort order of its own, a frame takes its place within the page, counted from 0.
      insert.bind_double(18, std::isnan(frame.sort_order) ? position : frame.sort_order);
      insert.bind_text(19, now);
      if (auto done = insert.run(); !done) return failed("frame " + std::string(frame.name), done.failure());
      insert.reset();
      // Must be read straight after this insert, as the next one overwrites it. With first_frame
      // 10 and position 2, the number goes to entry 12.
      if (rowids != nullptr) (*rowids)[page.first_frame + position] = db.last_insert_rowid();
    }
  }

  // Say the highest row was 40 and the page held rows 12, 13 and 14. Saving the first two frames
  // again writes them as 41 and 42, so only row 14 is at or below 40 and turns stale.
  if (payload.partial) {
    auto mark = db.prepare(kMarkPageStale);
    if (!mark) return failed("stale frames", mark.failure());
    for (const auto& page_id : pages_with_frames) {
      mark.value().bind_text(1, now);
      mark.value().bind_text(2, file_id);
      mark.value().bind_text(3, page_id);
      mark.value().bind_int(4, highest_before);
      if (auto done = mark.value().run(); !done) return failed("stale frames", done.failure());
      mark.value().reset();
    }
    // The list is moved out only now, after the marking loop has read it.
    saved.changed = {IndexScope::Kind::kPages, file_id, std::move(pages_with_frames)};
  } else {
    // A full save speaks for the whole file, so frames of pages it leaves out turn stale as well.
    // The page rows themselves are not deleted here.
    auto mark = db.prepare(kMarkFileStale);
    if (!mark) return failed("stale frames", mark.failure());
    mark.value().bind_text(1, now);
    mark.value().bind_text(2, file_id);
    mark.value().bind_int(3, highest_before);
    if (auto done = mark.value().run(); !done) return failed("stale frames", done.failure());
    saved.changed = {IndexScope::Kind::kFile, file_id, {}};
  }

  // The file row was written with the payload's own counts, which miss whatever else is stored. A
  // partial save of 2 pages beside 3 stored ones first writes 2, and this makes it 5. It runs
  // after the marking so that frames just turned stale aren't counted.
  auto recount = db.prepare(kRecount);
  if (!recount) return failed("totals", recount.failure());
  recount.value().bind_text(1, file_id);
  recount.value().bind_text(2, now);
  if (auto done = recount.value().run(); !done) return failed("totals", done.failure());
  return saved;
}

}  // namespace tessary::library
