/*
 * Checks how a library database reaches the current schema from four starting points: no file, the
 * first version's tables, a file on which one step must fail, and a file of a later version. A
 * test prepares the database on one connection, then migrates it directly or through
 * Library::open. It reads the outcome back through names(), which opens a connection of its own
 * and so sees only what was committed to the file. Where Library::open must find the file at rest,
 * the preparing connection sits in a block that ends first.
 */
#include "library/store/schema.h"

#include <fstream>
#include <iterator>

#include "tests/library/library_fixture.h"

namespace tessary::library::testing {
namespace {

// The tables as the first version made them, with migration 1 recorded the way it recorded it.
constexpr char kFirstVersionTables[] = R"SQL(
CREATE TABLE _tessary_migrations (version INTEGER PRIMARY KEY, description TEXT NOT NULL, kind TEXT NOT NULL, applied_at TEXT NOT NULL);
INSERT INTO _tessary_migrations VALUES (1, 'create_tessary_desktop_tables', 'up', '2025-01-01T00:00:00Z');
CREATE TABLE workspaces (id TEXT PRIMARY KEY, name TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE TABLE figma_files (id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL, figma_file_key TEXT NOT NULL, name TEXT NOT NULL,
  cover_thumb_path TEXT, last_indexed_at TEXT, last_seen_version TEXT, total_pages INTEGER DEFAULT 0,
  total_frames INTEGER DEFAULT 0, sync_status TEXT DEFAULT 'idle', created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE TABLE figma_pages (id TEXT PRIMARY KEY, file_id TEXT NOT NULL, figma_page_id TEXT NOT NULL, name TEXT NOT NULL,
  sort_order INTEGER DEFAULT 0, frame_count INTEGER DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE TABLE figma_frames (id TEXT PRIMARY KEY, file_id TEXT NOT NULL, page_id TEXT NOT NULL, figma_node_id TEXT NOT NULL,
  name TEXT NOT NULL, frame_type TEXT, search_text TEXT, tags TEXT, thumb_path TEXT, image_path TEXT, figma_url TEXT,
  node_hash TEXT, parent_node_id TEXT, sort_order INTEGER DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL,
  last_indexed_at TEXT);
CREATE TABLE sync_jobs (id TEXT PRIMARY KEY, file_id TEXT, job_type TEXT NOT NULL, status TEXT NOT NULL,
  progress INTEGER DEFAULT 0, error_message TEXT, started_at TEXT, finished_at TEXT, created_at TEXT NOT NULL);
CREATE TABLE search_events (id TEXT PRIMARY KEY, query TEXT NOT NULL, result_count INTEGER DEFAULT 0, created_at TEXT NOT NULL);
INSERT INTO figma_files VALUES ('file-w-k', 'w', 'k', 'Shop', NULL, 't', NULL, 1, 1, 'synced', 't', '2025-01-01T00:00:00.000Z');
INSERT INTO figma_pages VALUES ('file-w-k-0:1', 'file-w-k', '0:1', 'Cart', 0, 1, 't', 't');
INSERT INTO figma_frames VALUES ('file-w-k-1:1', 'file-w-k', 'file-w-k-0:1', '1:1', 'Checkout', 'FRAME', 'Pay', '[]',
  'g', NULL, 'u', NULL, NULL, 0, 't', '2025-01-01T00:00:00.000Z', 't');
)SQL";

class SchemaTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return folder_.path() / "tessary-desktop.db"; }
  // Hands out a new connection at each call and sets nothing up on it. A test that wants the
  // connection settings or the schema steps calls configure_connection or migrate itself.
  sqlite::Database database() {
    auto db = sqlite::Database::open(file(), sqlite::OpenMode::kReadWrite);
    EXPECT_TRUE(db) << db.error();
    return std::move(db.value());
  }
  // Runs a query on a separate connection and returns the first column of its rows as text, in
  // query order. Queries that need several values per row therefore join them into one string with
  // ||.
  std::vector<std::string> names(const std::string& sql) {
    sqlite::Database db = database();
    // Declared after the connection, so it is destroyed before the connection it was prepared on.
    auto statement = db.prepare(sql);
    std::vector<std::string> out;
    while (statement && statement.value().step().value()) out.emplace_back(statement.value().column_text(0));
    return out;
  }
  // Reads the main database file alone, byte for byte. Changes still sitting in a write-ahead log
  // beside it would not show up here.
  std::string bytes() {
    std::ifstream in(file(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // googletest builds a new fixture for each test, so no test meets a database left behind by
  // another.
  tessary::testing::TempDir folder_;
};

const std::vector<std::string> kFrameColumns = {"id",
                                                "file_id",
                                                "page_id",
                                                "figma_node_id",
                                                "name",
                                                "frame_type",
                                                "search_text",
                                                "tags",
                                                "thumb_path",
                                                "image_path",
                                                "figma_url",
                                                "node_hash",
                                                "parent_node_id",
                                                "sort_order",
                                                "created_at",
                                                "updated_at",
                                                "last_indexed_at",
                                                "section_name",
                                                "x",
                                                "y",
                                                "width",
                                                "height",
                                                "status"};

TEST_F(SchemaTest, AFreshLibraryHasEveryTableAndColumnAndEveryStepRecordedOnce) {
  // The second pass migrates a database that is already current. It must succeed and add no second
  // record of a step.
  for (int start = 0; start < 2; ++start) {
    sqlite::Database db = database();
    ASSERT_TRUE(configure_connection(db));
    auto migrated = migrate(db);
    ASSERT_TRUE(migrated) << migrated.error();
  }
  EXPECT_EQ(names("SELECT name FROM pragma_table_info('figma_frames')"), kFrameColumns);
  // One string per recorded step, so a missing, renamed, repeated or reordered step shows up as a
  // difference in the list.
  EXPECT_EQ(names("SELECT version || ' ' || description || ' ' || kind FROM _tessary_migrations ORDER BY version"),
            (std::vector<std::string>{"1 create_tessary_desktop_tables up",
                                      "2 add_frame_section_position_and_status up", "3 add_library_lookup_indexes up",
                                      "4 add_library_state up", "5 add_frame_vectors up"}));
  // The connection used here never ran configure_connection. It still reports WAL because SQLite
  // keeps that mode in the database file.
  EXPECT_EQ(names("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
}

TEST_F(SchemaTest, ALibraryOfTheFirstVersionGainsTheNewColumnsAndKeepsItsFrames) {
  // The second pass adds section_name before migrating, so step 2 has to cope with a column that
  // already exists and still add the others. The expected order is the same both times, since
  // section_name comes right after the original columns either way.
  for (bool page_added_columns : {false, true}) {
    // The connection of the previous pass was closed when the loop body ended. On the first pass
    // there is no file yet, and remove then does nothing.
    std::filesystem::remove(file());
    sqlite::Database db = database();
    ASSERT_TRUE(db.exec(kFirstVersionTables));
    // Later versions of the first design had the page add the columns itself.
    if (page_added_columns) {
      ASSERT_TRUE(db.exec("ALTER TABLE figma_frames ADD COLUMN section_name TEXT"));
    }
    auto migrated = migrate(db);
    ASSERT_TRUE(migrated) << migrated.error();
    EXPECT_EQ(names("SELECT name FROM pragma_table_info('figma_frames')"), kFrameColumns);
    // In SQL, joining text with NULL gives NULL, so COALESCE is needed to make an unset x visible.
    // The old frame must end up with the status 'active' and no position.
    EXPECT_EQ(names("SELECT name || ' ' || status || ' ' || COALESCE(x, 'none') FROM figma_frames"),
              std::vector<std::string>{"Checkout active none"});
  }
  // Opens the file left by the second pass, the one whose section_name column was there
  // beforehand.
  auto library = Library::open(file());
  ASSERT_TRUE(library);
  // The lower-case query has to find the frame named 'Checkout', which shows that a row written
  // before the migration can still be searched after it.
  auto answer = library.value()->search_json({"w", "checkout", std::nullopt, std::nullopt, 0, 10});
  ASSERT_TRUE(answer);
  EXPECT_EQ(json::parse(answer.value())["total"], 1);
}

TEST_F(SchemaTest, AStepThatFailsLeavesTheFileAsItWasAndSaysWhy) {
  {
    sqlite::Database db = database();
    // Only migration 1 is recorded here, so opening the library has steps 2 to 5 to run.
    ASSERT_TRUE(db.exec(kFirstVersionTables));
    // Something of that name already there makes the lookup indexes fail.
    ASSERT_TRUE(db.exec("CREATE TABLE figma_pages_by_file (x)"));
    ASSERT_TRUE(db.exec("PRAGMA journal_mode = DELETE"));
  }
  auto library = Library::open(file());
  ASSERT_FALSE(library);
  EXPECT_NE(library.error().find("Could not update the library database (step 3, add_library_lookup_indexes)"),
            std::string::npos)
      << library.error();
  // Step 2 was finished before step 3 failed, and it stays recorded. A later attempt can go on
  // from step 3, which left no record.
  EXPECT_EQ(names("SELECT version FROM _tessary_migrations ORDER BY version"), (std::vector<std::string>{"1", "2"}));
  // Indexes that step 3 made before the name clash must be gone too. The pattern leaves out the
  // indexes SQLite makes for the TEXT primary keys, since their names start with sqlite_autoindex.
  EXPECT_EQ(names("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'figma%'"),
            std::vector<std::string>{});
}

TEST_F(SchemaTest, ALibraryOfANewerVersionIsRefusedAndLeftUntouched) {
  {
    sqlite::Database db = database();
    ASSERT_TRUE(db.exec(kFirstVersionTables));
    // Version 99 is above the highest known step, 5, which is what marks the file as newer.
    ASSERT_TRUE(db.exec("INSERT INTO _tessary_migrations VALUES (99, 'from the future', 'up', 't')"));
    // With a rollback journal, committed changes land in the main file, which is the one bytes()
    // compares.
    ASSERT_TRUE(db.exec("PRAGMA journal_mode = DELETE"));
  }
  std::string before = bytes();
  auto library = Library::open(file());
  ASSERT_FALSE(library);
  EXPECT_NE(library.error().find("newer version of Tessary"), std::string::npos) << library.error();
  // Compared inside EXPECT_TRUE rather than with EXPECT_EQ, so a failure doesn't print the binary
  // contents of two databases.
  EXPECT_TRUE(bytes() == before) << "the file changed";
}

}  // namespace
}  // namespace tessary::library::testing
