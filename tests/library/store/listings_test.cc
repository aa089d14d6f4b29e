/*
 * Checks what the library lists and what its removals leave behind, by the library's own answers
 * and by the stored rows read with SQL. ListingsTest saves small payloads at chosen times, then
 * reads files, pages and frames back; two of its tests first alter rows with SQL and reopen the
 * library before searching. RemovalTest starts from one saved file of two pages and moves the
 * clock on, so a removal's timestamp can be told from the save's. Its tests also cover the search
 * and sync logs, which clearing a workspace empties.
 */
#include <regex>

#include "tests/library/library_fixture.h"

namespace tessary::library::testing {
namespace {

// The fixed 4 and the [89ab] are the version and variant digits of a random UUID, so an id of
// another kind does not match.
const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

class ListingsTest : public LibraryTest {
 protected:
  // The time comes first because the order of the listings depends on it; tests pass times out of
  // order or equal on purpose.
  void save(const std::string& at, const std::string& key, json pages, const std::string& workspace = kWorkspace) {
    saved(at, payload(key, std::move(pages)), workspace);
  }
  size_t count(const std::string& table) { return rows("SELECT COUNT(*) AS n FROM " + table)[0]["n"]; }
};

// The newest file of all belongs to workspace-b, so a listing that ignored the workspace would
// return three files and put "elsewhere" first.
TEST_F(ListingsTest, FilesOfTheWorkspaceOnlyMostRecentlyUpdatedFirst) {
  save("2025-01-01T00:00:00.000Z", "old", {page("0:1", frames({"1:1"}))});
  save("2025-01-03T00:00:00.000Z", "new", {page("0:1", frames({"1:1"}))});
  save("2025-01-05T00:00:00.000Z", "elsewhere", {page("0:1", frames({"1:1"}))}, "workspace-b");

  json files = listed(library().files_json(kWorkspace));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], json::parse(R"j({"id":"file-workspace-42-new","workspaceId":"workspace-42","figmaFileKey":"new",
      "name":"File new","coverThumbPath":null,"lastIndexedAt":"2025-01-03T00:00:00.000Z","totalPages":1,"totalFrames":1,
      "syncStatus":"synced","updatedAt":"2025-01-03T00:00:00.000Z"})j"));
  EXPECT_EQ(files[1]["figmaFileKey"], "old");
}

// The older file's pages are saved with sortOrder 2 before 1, so neither the order of saving nor
// the payload's order gives the expected list.
TEST_F(ListingsTest, PagesByFileNewestFirstThenBySortOrderWithTheirActiveFrameCounts) {
  save("2025-01-01T00:00:00.000Z", "old",
       {page("0:2", frames({"2:1"}), {{"sortOrder", 2}}),
        page("0:1", frames({"1:1", "1:2"}), {{"sortOrder", 1}, {"frameCount", 7}})});
  save("2025-01-02T00:00:00.000Z", "new", {page("0:1", json::array(), {{"sortOrder", 0}})});

  json pages = listed(library().pages_json(kWorkspace));
  std::vector<std::string> seen;
  for (const auto& p : pages) {
    // Each entry reads as frameCount/indexedFrameCount. "7/2" is a page whose payload claimed 7
    // frames while only 2 were saved: the first number is the payload's, the second counts the
    // active frame rows.
    seen.push_back(p["fileName"].get<std::string>() + " " + p["name"].get<std::string>() + " " +
                   std::to_string(p["frameCount"].get<int>()) + "/" +
                   std::to_string(p["indexedFrameCount"].get<int>()));
  }
  EXPECT_EQ(seen,
            (std::vector<std::string>{"File new Page 0:1 0/0", "File old Page 0:1 7/2", "File old Page 0:2 1/1"}));
  EXPECT_EQ(pages[1], json::parse(R"j({"id":"file-workspace-42-old-0:1","fileId":"file-workspace-42-old",
      "figmaPageId":"0:1","name":"Page 0:1","sortOrder":1,"frameCount":7,"indexedFrameCount":2,"fileName":"File old",
      "updatedAt":"2025-01-01T00:00:00.000Z"})j"));
}

// With equal update times, sorting by time and then sort order alone would interleave the files as
// a, b, a, b. The file itself has to break the tie before the sort order counts.
TEST_F(ListingsTest, KeepThePagesOfTwoFilesUpdatedAtTheSameMomentTogether) {
  json pages = {page("0:1", json::array(), {{"sortOrder", 0}}), page("0:2", json::array(), {{"sortOrder", 1}})};
  save(kFirst, "a", pages);
  save(kFirst, "b", pages);
  std::vector<std::string> names;
  for (const auto& p : listed(library().pages_json(kWorkspace))) names.push_back(p["fileName"]);
  EXPECT_EQ(names, (std::vector<std::string>{"File a", "File a", "File b", "File b"}));
}

// Of four saved frames, 1:3 drops out because its page row does not exist and 1:4 because it is
// stale. 1:2 has a NULL status and is still listed, reported as "active", so two remain.
TEST_F(ListingsTest, FramesWithoutAPageRowOrStaleOnesAreNotListedAndAMissingStatusCountsAsActive) {
  save(kFirst, "a", {page("0:1", frames({"1:1", "1:2", "1:3", "1:4"}))});
  change(
      "UPDATE figma_frames SET status = NULL WHERE figma_node_id = '1:2';"
      "UPDATE figma_frames SET page_id = 'no-such-page' WHERE figma_node_id = '1:3';"
      "UPDATE figma_frames SET status = 'stale' WHERE figma_node_id = '1:4';");
  // The rows were changed by plain SQL and not through a save, so the library is opened again
  // before it is searched.
  open();

  json all = search("");
  std::vector<std::string> listed_ids;
  for (const auto& row : all["rows"])
    listed_ids.push_back(row["figmaNodeId"].get<std::string>() + " " + row["status"].get<std::string>());
  EXPECT_EQ(listed_ids, (std::vector<std::string>{"1:1 active", "1:2 active"}));
  // The page's count follows the same rule as the search: the NULL status counts, the stale frame
  // and the one moved off the page do not.
  EXPECT_EQ(listed(library().pages_json(kWorkspace))[0]["indexedFrameCount"], 2);
}

// One stored tag list that is not JSON lists its frame without tags, instead of failing the
// whole library.
TEST_F(ListingsTest, StoredTagsThatAreNotAListReadAsNone) {
  save(kFirst, "a", {page("0:1", frames({"1:1", "1:2", "1:3"}))});
  // Three kinds of bad value: text that does not parse, empty text, and a valid list whose items
  // are not all texts.
  change(
      "UPDATE figma_frames SET tags = '[oops' WHERE figma_node_id = '1:1';"
      "UPDATE figma_frames SET tags = '' WHERE figma_node_id = '1:2';"
      "UPDATE figma_frames SET tags = '[\"a b\", 3, true, null]' WHERE figma_node_id = '1:3';");
  open();
  std::map<std::string, json> tags;
  // The answer is kept in a variable because the loop walks a reference into it; looping over
  // search("")["rows"] directly could leave that reference pointing into a destroyed temporary.
  json answer = search("");
  for (const auto& row : answer["rows"]) tags[row["figmaNodeId"]] = row["tags"];
  EXPECT_EQ(tags["1:1"], json::array());
  EXPECT_EQ(tags["1:2"], json::array());
  // Items of a valid list that are not texts are kept as their JSON text, so 3 becomes "3" and
  // null becomes "null".
  EXPECT_EQ(tags["1:3"], json::parse(R"j(["a b","3","true","null"])j"));
  // The converted tags are searchable too: only frame 1:3 carries the tag that was the JSON value
  // true.
  EXPECT_EQ(found("true"), std::vector<std::string>{"Frame 1:3"});
}

// Starts each test with one file of two pages and three frames, two on page 0:1 and one on 0:2,
// all stamped kFirst.
class RemovalTest : public ListingsTest {
 protected:
  void SetUp() override {
    // The base set-up has to run first, since the save below needs its library.
    ListingsTest::SetUp();
    save(kFirst, "key", {page("0:1", frames({"1:1", "1:2"})), page("0:2", frames({"2:1"}), {{"sortOrder", 1}})});
    // Set after the save, so a file row that a removal touches shows 11:00 while an untouched one
    // still shows 10:00.
    now_ = kSecond;
  }
};

TEST_F(RemovalTest, DeletingOneOfTwoPagesRemovesItsFramesAndRecountsTheFile) {
  // A page's row id is the file's row id, a dash and the page id.
  ASSERT_TRUE(library().delete_page(std::string(kFile) + "-0:1"));
  EXPECT_EQ(rows("SELECT figma_node_id FROM figma_frames"), json::parse(R"j([{"figma_node_id":"2:1"}])j"));
  // The totals drop from 2 pages and 3 frames to 1 and 1, and the file's update time moves to the
  // removal's.
  EXPECT_EQ(rows("SELECT total_pages, total_frames, updated_at FROM figma_files"),
            json::parse(R"j([{"total_pages":1,"total_frames":1,"updated_at":"2025-03-01T11:00:00.000Z"}])j"));
  EXPECT_EQ(found("frame"), std::vector<std::string>{"Frame 2:1"});
}

// A file does not outlive its last page: the second removal takes the file row as well, so listing
// and search both come back empty.
TEST_F(RemovalTest, DeletingTheLastPageRemovesTheFile) {
  ASSERT_TRUE(library().delete_page(std::string(kFile) + "-0:1"));
  ASSERT_TRUE(library().delete_page(std::string(kFile) + "-0:2"));
  EXPECT_EQ(count("figma_files") + count("figma_pages") + count("figma_frames"), 0u);
  EXPECT_EQ(listed(library().files_json(kWorkspace)), json::array());
  EXPECT_EQ(search("")["total"], 0);
}

// An unknown page id is a success, not an error. The update time still at 10:00, with the clock at
// 11:00, shows that the file row was not even rewritten.
TEST_F(RemovalTest, DeletingAPageThatDoesNotExistChangesNothing) {
  ASSERT_TRUE(library().delete_page(std::string(kFile) + "-9:9"));
  EXPECT_EQ(rows("SELECT total_pages, total_frames, updated_at FROM figma_files"),
            json::parse(R"j([{"total_pages":2,"total_frames":3,"updated_at":"2025-03-01T10:00:00.000Z"}])j"));
}

TEST_F(RemovalTest, DeletingAFileLeavesOtherFilesAlone) {
  save(kFirst, "other", {page("0:1", frames({"1:1"}))});
  ASSERT_TRUE(library().delete_file(kFile));
  // UNION drops duplicates, so a single row proves that both tables hold rows of the other file
  // alone.
  EXPECT_EQ(rows("SELECT DISTINCT file_id FROM figma_frames UNION SELECT DISTINCT file_id FROM figma_pages"),
            json::parse(R"j([{"file_id":"file-workspace-42-other"}])j"));
  EXPECT_EQ(search("")["total"], 1);
}

// The log calls take no workspace, and clearing one workspace empties both logs whole. The cleared
// workspace's own row stays; only its files, pages and frames go.
TEST_F(RemovalTest, ClearingEmptiesTheWorkspaceAndBothLogsAndKeepsOtherWorkspaces) {
  save(kFirst, "theirs", {page("0:1", frames({"1:1"}))}, "workspace-b");
  ASSERT_TRUE(library().record_search("login", 2));
  ASSERT_TRUE(library().record_sync_job("synced", 100));

  ASSERT_TRUE(library().clear(kWorkspace));

  EXPECT_EQ(rows("SELECT id FROM figma_files"), json::parse(R"j([{"id":"file-workspace-b-theirs"}])j"));
  EXPECT_EQ(rows("SELECT DISTINCT file_id FROM figma_frames"),
            json::parse(R"j([{"file_id":"file-workspace-b-theirs"}])j"));
  EXPECT_EQ(count("search_events") + count("sync_jobs"), 0u);
  EXPECT_EQ(rows("SELECT id FROM workspaces ORDER BY id"),
            json::parse(R"j([{"id":"workspace-42"},{"id":"workspace-b"}])j"));
  EXPECT_EQ(search("")["total"], 0);
  // The other workspace is searched as well as read with SQL, so its frame has to remain findable
  // and not merely stored.
  EXPECT_EQ(search("", std::nullopt, std::nullopt, 0, 10, "workspace-b")["total"], 1);
}

TEST_F(RemovalTest, RecordsSearchesAsTypedAndSyncJobsWithIdsOfTheirOwn) {
  // The spaces and capitals must come back unchanged: the log keeps the query as typed.
  ASSERT_TRUE(library().record_search("  Login Flow ", 0));
  ASSERT_TRUE(library().record_search("login", 3));
  for (const auto& [status, progress, finished] :
       {std::tuple<const char*, int, bool>{"checking", 15, false}, {"synced", 100, true}}) {
    ASSERT_TRUE(library().record_sync_job(status, progress));
  }
  // Both searches carry the same created_at, so the result counts 0 and 3 are what fixes the order
  // of the rows.
  json events = rows("SELECT * FROM search_events ORDER BY result_count");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["query"], "  Login Flow ");
  EXPECT_EQ(events[0]["created_at"], kSecond);
  EXPECT_NE(events[0]["id"], events[1]["id"]);
  std::string id = events[0]["id"];
  // "search-" is 7 characters long; what follows it must be a complete UUID, since regex_match
  // accepts no text left over.
  EXPECT_EQ(id.substr(0, 7), "search-");
  EXPECT_TRUE(std::regex_match(id.substr(7), kUuid)) << id;
  // The job at "checking" has no finish time, while the "synced" one is finished at once. Its two
  // times are equal because the clock does not move between calls.
  EXPECT_EQ(
      rows("SELECT job_type, status, progress, started_at, finished_at, file_id, error_message FROM sync_jobs "
           "ORDER BY progress"),
      json::parse(R"j([{"job_type":"save","status":"checking","progress":15,"started_at":"2025-03-01T11:00:00.000Z",
                "finished_at":null,"file_id":null,"error_message":null},
                {"job_type":"save","status":"synced","progress":100,"started_at":"2025-03-01T11:00:00.000Z",
                "finished_at":"2025-03-01T11:00:00.000Z","file_id":null,"error_message":null}])j"));
}

}  // namespace
}  // namespace tessary::library::testing
