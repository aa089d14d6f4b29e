/*
 * Sets up an SQLite library's connection and brings its tables, columns, indexes and trigger up to
 * kSchemaVersion. migrate first has check_version turn away a file that is too new, then walks
 * kSteps in order, skipping those already noted in _tessary_migrations and running each of the
 * others in a transaction together with its note. That table is the state they share:
 * newest_recorded reads its highest version for the refusal, and recorded asks about a single
 * step.
 */
#include "library/store/schema.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "foundation/timestamps.h"

namespace tessary::library {
namespace {

// IF NOT EXISTS lets step 1 run over a file that has these tables but no record of the step. Such
// tables keep the columns they have, and a file that has recorded step 1 never runs this text
// again, so a new column needs a later step.
constexpr char kCreateTables[] = R"SQL(CREATE TABLE IF NOT EXISTS workspaces (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS figma_files (
  id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL,
  figma_file_key TEXT NOT NULL,
  name TEXT NOT NULL,
  cover_thumb_path TEXT,
  last_indexed_at TEXT,
  last_seen_version TEXT,
  total_pages INTEGER DEFAULT 0,
  total_frames INTEGER DEFAULT 0,
  sync_status TEXT DEFAULT 'idle',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS figma_pages (
  id TEXT PRIMARY KEY,
  file_id TEXT NOT NULL,
  figma_page_id TEXT NOT NULL,
  name TEXT NOT NULL,
  sort_order INTEGER DEFAULT 0,
  frame_count INTEGER DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS figma_frames (
  id TEXT PRIMARY KEY,
  file_id TEXT NOT NULL,
  page_id TEXT NOT NULL,
  figma_node_id TEXT NOT NULL,
  name TEXT NOT NULL,
  frame_type TEXT,
  search_text TEXT,
  tags TEXT,
  thumb_path TEXT,
  image_path TEXT,
  figma_url TEXT,
  node_hash TEXT,
  parent_node_id TEXT,
  sort_order INTEGER DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  last_indexed_at TEXT
);

CREATE TABLE IF NOT EXISTS sync_jobs (
  id TEXT PRIMARY KEY,
  file_id TEXT,
  job_type TEXT NOT NULL,
  status TEXT NOT NULL,
  progress INTEGER DEFAULT 0,
  error_message TEXT,
  started_at TEXT,
  finished_at TEXT,
  created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS search_events (
  id TEXT PRIMARY KEY,
  query TEXT NOT NULL,
  result_count INTEGER DEFAULT 0,
  created_at TEXT NOT NULL
);
)SQL";

// Frame columns that came after the first tables, in the order they were added. Libraries made
// by earlier versions may already have some or all of them.
constexpr std::array<std::pair<const char*, const char*>, 6> kAddedFrameColumns = {{
    {"section_name", "TEXT"},
    {"x", "REAL"},
    {"y", "REAL"},
    {"width", "REAL"},
    {"height", "REAL"},
    {"status", "TEXT DEFAULT 'active'"},
}};

// Reads the columns figma_frames has now and adds those of kAddedFrameColumns not among them.
// SQLite's ADD COLUMN fails on a name already there, so the list is read first: with x and y
// present, only section_name, width, height and status are added.
Status add_missing_frame_columns(sqlite::Database& db) {
  auto columns = db.prepare("SELECT name FROM pragma_table_info('figma_frames')");
  if (!columns) return columns.failure();
  std::vector<std::string> present;
  while (true) {
    auto row = columns.value().step();
    if (!row) return row.failure();
    if (!row.value()) break;
    present.emplace_back(columns.value().column_text(0));
  }
  for (const auto& [name, declaration] : kAddedFrameColumns) {
    if (std::find(present.begin(), present.end(), name) != present.end()) continue;
    // Rows already in the table read NULL in a new column, except in status, which reads 'active'
    // through its default.
    if (auto added = db.exec(std::string("ALTER TABLE figma_frames ADD COLUMN ") + name + " " + declaration); !added) {
      return added;
    }
  }
  return ok_status();
}

// Lookups by file, page and workspace: saves, deletes and recounts touch one file's rows, and
// without these each read the whole frame table. The frames' index also holds what the listing
// order needs, so a listing reads no frame's text.
constexpr char kLookupIndexes[] = R"SQL(
CREATE INDEX IF NOT EXISTS figma_frames_by_file_page
  ON figma_frames (file_id, page_id, status, updated_at, sort_order, figma_node_id);
CREATE INDEX IF NOT EXISTS figma_pages_by_file ON figma_pages (file_id);
CREATE INDEX IF NOT EXISTS figma_files_by_workspace ON figma_files (workspace_id);
)SQL";

// Small settings of the library itself, such as the workspace plugin files are saved into.
constexpr char kLibraryState[] = "CREATE TABLE IF NOT EXISTS library_state (key TEXT PRIMARY KEY, value TEXT NOT NULL)";

// What the library understood of each frame, per model (see store/vectors.h); a frame's vectors
// go with its row.
constexpr char kFrameVectors[] = R"SQL(
CREATE TABLE IF NOT EXISTS frame_vectors (
  frame_id TEXT NOT NULL,
  model TEXT NOT NULL,
  text_source TEXT NOT NULL,
  text_scale REAL NOT NULL,
  text_vector BLOB NOT NULL,
  picture_source TEXT,
  picture_scale REAL,
  picture_vector BLOB,
  PRIMARY KEY (frame_id, model)
);
CREATE TRIGGER IF NOT EXISTS frame_vectors_go_with_their_frame AFTER DELETE ON figma_frames
BEGIN DELETE FROM frame_vectors WHERE frame_id = old.id; END;
)SQL";

struct Step {
  int version;
  const char* description;
  Status (*apply)(sqlite::Database&);
};

// The order matters: step 3 indexes the status column that step 2 ensures, and step 5 puts a
// trigger on a table from step 1. The array takes its size from kSchemaVersion, so raise the
// constant and add the entry together; raising it alone would leave a zeroed Step whose apply is
// null.
const std::array<Step, kSchemaVersion> kSteps = {{
    {1, "create_tessary_desktop_tables", [](sqlite::Database& db) { return db.exec(kCreateTables); }},
    {2, "add_frame_section_position_and_status", add_missing_frame_columns},
    {3, "add_library_lookup_indexes", [](sqlite::Database& db) { return db.exec(kLookupIndexes); }},
    {4, "add_library_state", [](sqlite::Database& db) { return db.exec(kLibraryState); }},
    {5, "add_frame_vectors", [](sqlite::Database& db) { return db.exec(kFrameVectors); }},
}};

constexpr char kRecordTable[] =
    "CREATE TABLE IF NOT EXISTS _tessary_migrations (version INTEGER PRIMARY KEY, description TEXT NOT NULL, "
    "kind TEXT NOT NULL, applied_at TEXT NOT NULL)";

Error step_failure(const Step& step, const std::string& detail) {
  return fail("Could not update the library database (step " + std::to_string(step.version) + ", " + step.description +
              "): " + detail);
}

// MAX over an empty table gives NULL, which COALESCE turns into 0, so the query yields a row even
// when no step is recorded. The table itself must exist, or prepare fails.
Result<int> newest_recorded(sqlite::Database& db) {
  auto newest = db.prepare("SELECT COALESCE(MAX(version), 0) FROM _tessary_migrations");
  if (!newest) return newest.failure();
  auto row = newest.value().step();
  if (!row) return row.failure();
  return static_cast<int>(newest.value().column_int(0));
}

Result<bool> recorded(sqlite::Database& db, int version) {
  auto check = db.prepare("SELECT 1 FROM _tessary_migrations WHERE version = ?1");
  if (!check) return check.failure();
  check.value().bind_int(1, version);
  return check.value().step();
}

}  // namespace

// The busy time-out comes first so that the switch to WAL can already wait up to 5000 ms for
// another connection's lock. WAL stays set in the file, but the other two belong to the connection
// and must be set on each one.
Status configure_connection(sqlite::Database& db) {
  return db.exec("PRAGMA busy_timeout = 5000; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
}

// Looks for the record table in sqlite_master before reading it: a query on a missing table would
// fail, while a file without one just has no step recorded yet.
Status check_version(sqlite::Database& db) {
  auto recorded = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = '_tessary_migrations'");
  if (!recorded) return recorded.failure().prefixed("Could not read the library database: ");
  auto has_record = recorded.value().step();
  if (!has_record) return has_record.failure().prefixed("Could not read the library database: ");
  if (!has_record.value()) return ok_status();
  auto newest = newest_recorded(db);
  if (!newest) return newest.failure().prefixed("Could not read the library database: ");
  // An equal version passes: with kSchemaVersion at 5, a newest record of 5 is accepted and 6 is
  // refused.
  if (newest.value() > kSchemaVersion) {
    return fail(ErrorKind::kNewerVersion, std::string(kNewerLibrary) + " (schema " + std::to_string(newest.value()) +
                                              "; this version reads up to " + std::to_string(kSchemaVersion) +
                                              "). It has been left as it is: update Tessary to open it.");
  }
  return ok_status();
}

Status migrate(sqlite::Database& db) {
  if (auto checked = check_version(db); !checked) return checked;
  // Comes after the version check because it writes, and a refused file must stay untouched.
  if (auto made = db.exec(kRecordTable); !made) return made.failure().prefixed("Could not read the library database: ");
  for (const Step& step : kSteps) {
    auto done = recorded(db, step.version);
    if (!done) return step_failure(step, done.error());
    // Each step is looked up by its own number, not compared with the newest: a file that records
    // 1, 2 and 4 still gets 3 and 5.
    if (done.value()) continue;
    // The change and its record share this transaction, so neither is kept without the other.
    // Steps committed earlier in the loop stay when a later one fails, and the next run takes up
    // at the failed step.
    auto transaction = sqlite::Transaction::begin(db);
    if (!transaction) return step_failure(step, transaction.error());
    if (auto applied = step.apply(db); !applied) return step_failure(step, applied.error());
    auto record = db.prepare(
        // Stored libraries declare `kind` NOT NULL, so every step keeps writing 'up' into it.
        "INSERT INTO _tessary_migrations (version, description, kind, applied_at) VALUES (?1, ?2, 'up', ?3)");
    if (!record) return step_failure(step, record.error());
    std::string now = now_timestamp();
    record.value().bind_int(1, step.version);
    record.value().bind_text(2, step.description);
    record.value().bind_text(3, now);
    if (auto written = record.value().run(); !written) return step_failure(step, written.error());
    if (auto committed = transaction.value().commit(); !committed) return step_failure(step, committed.error());
  }
  return ok_status();
}

}  // namespace tessary::library
