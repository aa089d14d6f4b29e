/*
 * Checks how a save turns a JSON payload into workspace, file, page and frame rows, and what a
 * later save does to the rows of an earlier one. Many tests save at kFirst and again at kSecond,
 * so a row's timestamp tells which save wrote it. A full save marks the file's frames it does not
 * carry as stale; a partial one does so only on pages that come with frames. Stale frames stay
 * stored but leave the totals and the search. The later tests cover refused payloads, a full disk,
 * JSON escapes and a payload that starts inside a larger buffer.
 */
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "tests/library/library_fixture.h"

namespace tessary::library::testing {
namespace {

// Adds a standard payload and short ways to read the state back. Both readers assume a library
// holding a single file.
class SaveTest : public LibraryTest {
 protected:
  // Five frames in all, three on page 0:1 and two on 0:2; the totals expected in the tests below
  // start from these numbers.
  json two_pages() {
    return payload("key", {page("0:1", frames({"1:1", "1:2", "1:3"}), {{"sortOrder", 0}}),
                           page("0:2", frames({"2:1", "2:2"}), {{"sortOrder", 1}})});
  }
  // Each frame's status by its node id.
  std::map<std::string, std::string> statuses() {
    // Keyed by node id alone, so files that share node ids would overwrite each other here. The
    // test that saves several files builds its own list with the file id in it.
    std::map<std::string, std::string> out;
    for (const auto& row : rows("SELECT figma_node_id, status FROM figma_frames")) {
      out[row["figma_node_id"]] = row["status"];
    }
    return out;
  }
  // Takes the first row with no ordering, which is only definite while one file is stored.
  json file_row() { return rows("SELECT * FROM figma_files")[0]; }
};

// The ids build on each other: the file row is "file-workspace-42-key", and its page and frame
// rows append their own ids to that. A frame's row id leaves out its page, so a frame stays the
// same row whichever page lists it.
TEST_F(SaveTest, WritesTheWorkspaceFilePageAndFrameRowsAndGivesTheFileRowId) {
  json made = payload(
      "key",
      {page("0:1",
            {frame("1:1", {{"name", "Checkout"},
                           {"textContent", "Pay now"},
                           {"tags", {"checkout", "cart"}},
                           {"thumbDataUrl", "data:image/png;base64,AAAA"},
                           {"parentId", "5:5"},
                           {"sectionName", "Flows"},
                           {"x", -120},
                           {"y", 40},
                           {"width", 390},
                           {"height", 844},
                           {"sortOrder", 7}})},
            {{"frameCount", 9}, {"name", "Cart"}})},
      {{"file",
        {{"key", "key"}, {"name", "Shop"}, {"url", "u"}, {"coverThumbDataUrl", "data:image/png;base64,CCCC"}}}});

  EXPECT_EQ(saved(kFirst, made), kFile);

  EXPECT_EQ(rows("SELECT * FROM workspaces"),
            json::parse(R"j([{"id":"workspace-42","name":"Local Design Memory","created_at":"2025-03-01T10:00:00.000Z",
                           "updated_at":"2025-03-01T10:00:00.000Z"}])j"));
  EXPECT_EQ(file_row(),
            json::parse(R"j({"id":"file-workspace-42-key","workspace_id":"workspace-42","figma_file_key":"key",
      "name":"Shop","cover_thumb_path":"data:image/png;base64,CCCC","last_indexed_at":"2025-03-01T10:00:00.000Z",
      "last_seen_version":null,"total_pages":1,"total_frames":1,"sync_status":"synced",
      "created_at":"2025-03-01T10:00:00.000Z","updated_at":"2025-03-01T10:00:00.000Z"})j"));
  // frame_count is the 9 the payload gave, although one frame was saved; total_frames in the file
  // row above counts the saved frame and is 1.
  EXPECT_EQ(rows("SELECT * FROM figma_pages"), json::parse(R"j([{"id":"file-workspace-42-key-0:1",
      "file_id":"file-workspace-42-key","figma_page_id":"0:1","name":"Cart","sort_order":0,"frame_count":9,
      "created_at":"2025-03-01T10:00:00.000Z","updated_at":"2025-03-01T10:00:00.000Z"}])j"));
  // Several fields change name on the way in: textContent is stored as search_text, thumbDataUrl
  // as thumb_path and parentId as parent_node_id. The tags are stored as one JSON text.
  EXPECT_EQ(rows("SELECT * FROM figma_frames"), json::parse(R"j([{"id":"file-workspace-42-key-1:1",
      "file_id":"file-workspace-42-key","page_id":"file-workspace-42-key-0:1","figma_node_id":"1:1","name":"Checkout",
      "frame_type":"FRAME","search_text":"Pay now","tags":"[\"checkout\",\"cart\"]",
      "thumb_path":"data:image/png;base64,AAAA","image_path":null,"figma_url":"https://www.figma.com/file/key?node-id=1:1",
      "node_hash":"hash-1:1","parent_node_id":"5:5","sort_order":7,"created_at":"2025-03-01T10:00:00.000Z",
      "updated_at":"2025-03-01T10:00:00.000Z","last_indexed_at":"2025-03-01T10:00:00.000Z","section_name":"Flows",
      "x":-120.0,"y":40.0,"width":390.0,"height":844.0,"status":"active"}])j"));
}

TEST_F(SaveTest, FillsInWhatAPayloadLeavesOut) {
  // Just the two fields given here, without the extras that the frame helper would fill in.
  auto bare = [](const std::string& id) { return json{{"id", id}, {"name", "Frame " + id}}; };
  saved(kFirst, payload("key", {page("0:1", {bare("1:1"), bare("12:34")})}));

  // Missing texts are stored as empty, missing references and positions as NULL, and the tags as
  // an empty list. The thumbnail falls back to a gradient picked from the node id, and sort_order
  // to the frame's position in its list, 0 and 1.
  EXPECT_EQ(
      rows("SELECT figma_node_id, frame_type, search_text, tags, thumb_path, figma_url, node_hash, parent_node_id, "
           "section_name, x, sort_order FROM figma_frames ORDER BY sort_order"),
      json::parse(R"j([
      {"figma_node_id":"1:1","frame_type":"","search_text":"","tags":"[]","thumb_path":"linear-gradient(135deg, #c4b5fd, #111827 72%)",
       "figma_url":"","node_hash":null,"parent_node_id":null,"section_name":null,"x":null,"sort_order":0},
      {"figma_node_id":"12:34","frame_type":"","search_text":"","tags":"[]","thumb_path":"linear-gradient(135deg, #6ee7b7, #111827 72%)",
       "figma_url":"","node_hash":null,"parent_node_id":null,"section_name":null,"x":null,"sort_order":1}])j"));
  // Without a frameCount in the payload, the page's count is the length of its frame list.
  EXPECT_EQ(rows("SELECT frame_count FROM figma_pages"), json::parse(R"j([{"frame_count":2}])j"));
}

// Row ids come from the workspace, the file key and the Figma ids, so the second save meets the
// same ids and cannot add copies. created_at shows 11:00 as well, so a full save does not keep the
// first creation time.
TEST_F(SaveTest, SavingTheSamePayloadTwiceLeavesOneCopyOfEveryRowCreatedAnew) {
  saved(kFirst, two_pages());
  saved(kSecond, two_pages());

  EXPECT_EQ(rows("SELECT id, total_pages, total_frames, created_at, updated_at FROM figma_files"),
            json::parse(R"j([{"id":"file-workspace-42-key","total_pages":2,"total_frames":5,
                           "created_at":"2025-03-01T11:00:00.000Z","updated_at":"2025-03-01T11:00:00.000Z"}])j"));
  EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM figma_pages")[0]["n"], 2);
  EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM figma_frames WHERE status = 'active'")[0]["n"], 5);
  // The search has to replace its entries too; if it kept those of the first save, it would report
  // 10.
  EXPECT_EQ(search("")["total"], 5);
}

// Frame C is missing from the second save. Its row is kept but marked stale and stamped with the
// second save's time, and the search, the file total and the page count all fall to 2.
TEST_F(SaveTest, MarksAFrameMissingFromAFullSaveStaleAndCountsTheRest) {
  saved(kFirst, payload("key", {page("0:1", frames({"A", "B", "C"}))}));
  saved(kSecond, payload("key", {page("0:1", frames({"A", "B"}))}));

  EXPECT_EQ(statuses(), (std::map<std::string, std::string>{{"A", "active"}, {"B", "active"}, {"C", "stale"}}));
  EXPECT_EQ(rows("SELECT updated_at FROM figma_frames WHERE figma_node_id = 'C'")[0]["updated_at"], kSecond);
  EXPECT_EQ(search("")["total"], 2);
  EXPECT_EQ(file_row()["total_frames"], 2);
  EXPECT_EQ(listed(library().pages_json(kWorkspace))[0]["indexedFrameCount"], 2);
}

// In a full save an empty frame list means that the frames are gone. The pages themselves were
// carried, so total_pages stays at 2 while total_frames drops to 0.
TEST_F(SaveTest, MarksEveryFrameStaleWhenAFullSaveCarriesNoFrames) {
  saved(kFirst, two_pages());
  saved(kSecond, payload("key", {page("0:1", json::array()), page("0:2", json::array())}));

  for (const auto& [id, status] : statuses()) EXPECT_EQ(status, "stale") << id;
  EXPECT_EQ(file_row()["total_frames"], 0);
  EXPECT_EQ(file_row()["total_pages"], 2);
  EXPECT_EQ(search("")["total"], 0);
}

// In a partial save a page with an empty frame list counts as not read: its new name is ignored
// and its rows keep their 10:00 stamp. Page 0:2 does bring frames, so 2:2, which it no longer
// lists, goes stale.
TEST_F(SaveTest, APartialSaveOfPageTwoLeavesPageOneAlone) {
  saved(kFirst, two_pages());
  saved(kSecond, payload("key",
                         {page("0:1", json::array(), {{"name", "Renamed in Figma"}}),
                          page("0:2", frames({"2:1"}), {{"sortOrder", 1}})},
                         {{"partial", true}}));

  EXPECT_EQ(statuses(),
            (std::map<std::string, std::string>{
                {"1:1", "active"}, {"1:2", "active"}, {"1:3", "active"}, {"2:1", "active"}, {"2:2", "stale"}}));
  EXPECT_EQ(rows("SELECT name, frame_count, updated_at FROM figma_pages ORDER BY sort_order"),
            json::parse(R"j([{"name":"Page 0:1","frame_count":3,"updated_at":"2025-03-01T10:00:00.000Z"},
                           {"name":"Page 0:2","frame_count":1,"updated_at":"2025-03-01T11:00:00.000Z"}])j"));
  EXPECT_EQ(rows("SELECT updated_at FROM figma_frames WHERE figma_node_id = '1:1'")[0]["updated_at"], kFirst);
  // Three untouched frames on page 0:1 plus the one left on 0:2.
  EXPECT_EQ(file_row()["total_frames"], 4);
  EXPECT_EQ(search("")["total"], 4);
}

// An empty page of a partial save is skipped only when it already has a row. An unknown one gets a
// row holding the payload's frameCount, or 0 without one, so it shows in the list before its
// frames are read.
TEST_F(SaveTest, GivesANeverIndexedPageOfAPartialSaveAPlaceholderRow) {
  for (auto [known, expected] : {std::pair<json, int>{{{"frameCount", 12}}, 12}, {json::object(), 0}}) {
    open();
    saved(kFirst, payload("key", {page("0:1", frames({"1:1"}))}));
    json placeholder = page("0:9", json::array(), {{"sortOrder", 4}});
    // Merges the case's frameCount into the page, or nothing in the second case.
    placeholder.update(known);
    saved(kSecond, payload("key", {page("0:1", frames({"1:1"})), placeholder}, {{"partial", true}}));

    json pages = listed(library().pages_json(kWorkspace));
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1]["figmaPageId"], "0:9");
    EXPECT_EQ(pages[1]["frameCount"], expected);
    EXPECT_EQ(pages[1]["indexedFrameCount"], 0);
    // The placeholder counts as a page of the file although none of its frames are indexed.
    EXPECT_EQ(file_row()["total_pages"], 2);
    // Both rounds use the same file key, so the file is removed to let the next round begin
    // without it.
    ASSERT_TRUE(library().delete_file(kFile));
  }
}

// The row ids of all three files begin with "file-workspace-42-key". Picking a file's frames by
// the start of their ids, say "key-", would take in those of "key-2", so saving one file must not
// mark or count another's frames.
TEST_F(SaveTest, MarksAndCountsOnlyTheSavedFilesFramesWhenOtherFilesIdsBeginTheSame) {
  for (const char* key : {"key", "key-2", "key.1"}) saved(kFirst, payload(key, {page("0:1", frames({"A", "B"}))}));
  auto states = [&] {
    std::vector<std::string> out;
    for (const auto& row :
         rows("SELECT file_id, figma_node_id, status FROM figma_frames ORDER BY file_id, figma_node_id")) {
      // "file-workspace-42-" is 18 characters (5 + 12 + 1), so what is left is the bare file key.
      out.push_back(row["file_id"].get<std::string>().substr(18) + " " + row["figma_node_id"].get<std::string>() + " " +
                    row["status"].get<std::string>());
    }
    return out;
  };

  saved(kSecond, payload("key", {page("0:1", frames({"A"}))}));
  EXPECT_EQ(states(), (std::vector<std::string>{"key A active", "key B stale", "key-2 A active", "key-2 B active",
                                                "key.1 A active", "key.1 B active"}));
  saved(kSecond, payload("key-2", {page("0:1", json::array())}));
  // Frame A goes stale even though the save is partial, because its page comes with frames and
  // does not list it.
  saved(kSecond, payload("key.1", {page("0:1", frames({"B"}))}, {{"partial", true}}));
  EXPECT_EQ(states(), (std::vector<std::string>{"key A active", "key B stale", "key-2 A stale", "key-2 B stale",
                                                "key.1 A stale", "key.1 B active"}));
  EXPECT_EQ(rows("SELECT figma_file_key, total_frames FROM figma_files ORDER BY figma_file_key"),
            json::parse(R"j([{"figma_file_key":"key","total_frames":1},{"figma_file_key":"key-2","total_frames":0},
                           {"figma_file_key":"key.1","total_frames":1}])j"));
}

// The text "true" is not the JSON value true, so this is a full save.
TEST_F(SaveTest, OnlyAPartialThatIsExactlyTrueCountsAsPartial) {
  saved(kFirst, two_pages());
  saved(kSecond, payload("key", {page("0:1", frames({"1:1"}))}, {{"partial", "true"}}));
  EXPECT_EQ(statuses()["1:2"], "stale");
  // This is the frame that tells the two kinds of save apart. 1:2 would go stale in a partial save
  // as well, because page 0:1 brings frames, but 2:1 is on a page the payload leaves out, which
  // only a full save marks.
  EXPECT_EQ(statuses()["2:1"], "stale");
}

// Both entries lead to the same row id, so the later one wins with its name and its page. The
// total is 2 and not 3, and the name that was replaced can no longer be found.
TEST_F(SaveTest, KeepsTheLastOfAFrameListedTwice) {
  json twice = payload("key", {page("0:1", {frame("1:1", {{"name", "First"}})}),
                               page("0:2", {frame("1:1", {{"name", "Second"}}), frame("2:2")})});
  saved(kFirst, twice);
  EXPECT_EQ(rows("SELECT name, page_id FROM figma_frames WHERE figma_node_id = '1:1'"),
            json::parse(R"j([{"name":"Second","page_id":"file-workspace-42-key-0:2"}])j"));
  EXPECT_EQ(file_row()["total_frames"], 2);
  EXPECT_EQ(found("first"), std::vector<std::string>{});
  EXPECT_EQ(found("second"), std::vector<std::string>{"Second"});
}

TEST_F(SaveTest, MarksFramesStaleInAFileOfMoreFramesThanAStatementTakesParameters) {
  auto many = [](int n) {
    json list = json::array();
    for (int i = 0; i < n; ++i) list.push_back(json{{"id", "1:" + std::to_string(i)}, {"name", "F"}});
    return list;
  };
  // Just above 32766, the number of parameters SQLite allows in one statement by default. Binding
  // every frame id of this file in a single statement would fail.
  constexpr int kCount = 33000;
  saved(kFirst, payload("key", {page("0:1", many(kCount))}));
  saved(kSecond, payload("key", {page("0:1", many(kCount - 1))}));
  // This save carries 1:0 to 1:32996. Frames 1:32997 and 1:32998 go stale now, while 1:32999
  // already was since the second save.
  saved("2025-03-01T12:00:00.000Z", payload("key", {page("0:1", many(kCount - 3))}, {{"partial", true}}));

  // All three stale rows carry the last save's time, so a frame that was already stale is stamped
  // again.
  EXPECT_EQ(rows("SELECT status, updated_at, COUNT(*) AS n FROM figma_frames GROUP BY status, updated_at ORDER BY n"),
            json::parse(R"j([{"status":"stale","updated_at":"2025-03-01T12:00:00.000Z","n":3},
                           {"status":"active","updated_at":"2025-03-01T12:00:00.000Z","n":32997}])j"));
  EXPECT_EQ(file_row()["total_frames"], kCount - 3);
  EXPECT_EQ(search("")["total"], kCount - 3);
}

// A payload the library cannot take is refused with what is wrong, and the library stays as it was.
TEST_F(SaveTest, RefusesAPayloadItCannotTakeAndChangesNothing) {
  // A good save comes first, so there are rows that a refused payload could damage.
  saved(kFirst, two_pages());
  json before = rows("SELECT * FROM figma_frames ORDER BY id");
  json good_frame = frame("9:9");
  struct Case {
    std::string text;
    std::string error;
  };
  // Each text breaks one rule, and the expected error names the place, with pages and frames
  // counted from 0. Text after a complete JSON value is refused too, even if it is itself valid
  // JSON. Tags with a number among them are refused here, although a stored list of that kind is
  // read leniently.
  std::vector<Case> cases = {
      {"", "Invalid JSON: "},
      {"{\"file\":", "Invalid JSON: "},
      {payload("key", json::array()).dump() + " trailing", "Invalid JSON: "},
      {payload("key", json::array()).dump() + " {}", "Invalid JSON: "},
      {"[1,2]", "Invalid payload: it must be a JSON object"},
      {json{{"pages", json::array()}}.dump(), "Invalid payload: file must be an object"},
      {json{{"file", {{"name", "x"}}}, {"pages", json::array()}}.dump(),
       "Invalid payload: file.key must be non-empty text"},
      {json{{"file", {{"key", ""}, {"name", "x"}}}, {"pages", json::array()}}.dump(),
       "Invalid payload: file.key must be non-empty text"},
      {json{{"file", {{"key", "key"}, {"name", 7}}}, {"pages", json::array()}}.dump(),
       "Invalid payload: file.name must be text"},
      {json{{"file", {{"key", "key"}, {"name", "x"}}}}.dump(), "Invalid payload: pages must be a list"},
      {payload("key", json{{"0", 1}}).dump(), "Invalid payload: pages must be a list"},
      {payload("key", {7}).dump(), "Invalid payload: pages[0] must be an object"},
      {payload("key", {page("0:1", frames({"1:1"})), json{{"name", "x"}}}).dump(),
       "Invalid payload: pages[1].id must be text"},
      {payload("key", {page("0:1", {frame("1:1"), json{{"id", "1:2"}, {"name", nullptr}}})}).dump(),
       "Invalid payload: pages[0].frames[1].name must be text"},
      {payload("key", {page("0:1", {frame("1:1", {{"tags", {"a", 3}}})})}).dump(),
       "Invalid payload: pages[0].frames[0].tags must be a list of texts"},
      {payload("key", {page("0:1", {frame("1:1", {{"textContent", json::object()}})})}).dump(),
       "Invalid payload: pages[0].frames[0].textContent must be text"},
      {payload("key", {page("0:1", json::array(), {{"sortOrder", "first"}})}).dump(),
       "Invalid payload: pages[0].sortOrder must be a number"},
  };
  for (const auto& [text, error] : cases) {
    // A later time than the good save's, so that a refused payload that still touched the file row
    // would show in updated_at.
    now_ = kSecond;
    auto result = library().save(text, 0, kWorkspace);
    ASSERT_FALSE(result) << text;
    // Compares only the start of the message, because the JSON errors go on with details after the
    // colon.
    EXPECT_EQ(result.error().substr(0, error.size()), error) << text;
  }
  EXPECT_EQ(rows("SELECT * FROM figma_frames ORDER BY id"), before);
  EXPECT_EQ(file_row()["updated_at"], kFirst);
  EXPECT_EQ(search("")["total"], 5);
}

// A file-size limit just above what the library's files hold stands in for a full disk.
class FileSizeLimit {
 public:
  // Lowers the limit for the whole process until the object is destroyed, so it affects each file
  // the process writes to and not only the library's.
  explicit FileSizeLimit(rlim_t bytes) {
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
    // error that the library can report. This must come before the limit is lowered.
    previous_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limited = previous_;
    // Only the soft limit is lowered. The hard limit stays as it was, because a process without
    // privileges could not raise it again afterwards.
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    // Restored after the limit is lifted, so the default action is never back while the low limit
    // still holds.
    std::signal(SIGXFSZ, previous_signal_);
  }

 private:
  rlimit previous_{};
  void (*previous_signal_)(int) = nullptr;
};

// The save must fail as a whole: no new frames, no change to the file row, and a search that still
// finds the five old frames.
TEST_F(SaveTest, ASaveTheDiskHasNoRoomForSaysSoAndChangesNothing) {
  saved(kFirst, two_pages());
  const json frames_before = rows("SELECT * FROM figma_frames ORDER BY id");
  const json files_before = rows("SELECT * FROM figma_files");
  json big = json::array();
  // 3000 frames of 400 characters make about 1.2 MB of text, far more than the 64 KiB of room left
  // below. The letter changes with f, so frame 27 is filled with 'b'.
  for (int f = 0; f < 3000; ++f) {
    big.push_back(
        frame("3:" + std::to_string(f), {{"textContent", std::string(400, static_cast<char>('a' + f % 26))}}));
  }
  uintmax_t largest = 0;
  // The database file and the write-ahead log and shared-memory files that SQLite may keep beside
  // it. The limit applies to each file separately, so the largest one sets it.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::error_code error;
    auto size = std::filesystem::file_size(file().string() + suffix, error);
    // On failure file_size returns the largest possible number, so the size of a file that does
    // not exist must not reach the maximum.
    if (!error) largest = std::max(largest, size);
  }
  {
    // The inner block ends the limit before the checks that follow, so they and the repeated save
    // run with the old limit back.
    FileSizeLimit limit(largest + 64 * 1024);
    // Uses the call that hands back the result, since a failure is what is expected here.
    auto result = save_at(kSecond, payload("key", {page("0:3", big)}, {{"partial", true}}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), Library::kNotEnoughSpace);
  }
  EXPECT_EQ(rows("SELECT * FROM figma_frames ORDER BY id"), frames_before);
  EXPECT_EQ(rows("SELECT * FROM figma_files"), files_before);
  EXPECT_EQ(search("")["total"], 5);
  // With room again, the same save goes through.
  saved(kSecond, payload("key", {page("0:3", big)}, {{"partial", true}}));
  // The save is partial and its page is new, so the 5 earlier frames stay active: 5 + 3000 = 3005.
  EXPECT_EQ(search("")["total"], 3005);
  // Opening the library again shows that the frames are found from what is on disk and not only
  // from memory.
  open();
  EXPECT_EQ(search("")["total"], 3005);
}

TEST_F(SaveTest, ReadsEscapesAndCharactersOfEveryKind) {
  std::string text = R"j({"file":{"key":"key","name":"Caf\u00e9 \"menu\""},"pages":[{"id":"0:1","name":"P\/1",)j"
                     R"j("frames":[{"id":"1:1","name":"Tab\there \ud83d\ude00 \ud800 end","tags":["a\nb"]}]}]})j";
  now_ = kFirst;
  ASSERT_TRUE(library().save(text, 0, kWorkspace));
  EXPECT_EQ(rows("SELECT name FROM figma_files")[0]["name"], "Café \"menu\"");
  EXPECT_EQ(rows("SELECT name FROM figma_pages")[0]["name"], "P/1");
  // The tags are written back as JSON, so the line break inside the tag is stored as a backslash
  // and an n.
  EXPECT_EQ(rows("SELECT name, tags FROM figma_frames")[0],
            json::parse(R"j({"name":"Tab\there 😀 \ufffd end","tags":"[\"a\\nb\"]"})j"));
  // The search has to match the decoded tab character, not the escape that stood in the payload.
  EXPECT_EQ(found("tab\there"), std::vector<std::string>{"Tab\there 😀 \ufffd end"});
}

TEST_F(SaveTest, SavesFromTheBufferAPayloadArrivedIn) {
  // "HEAD" stands for 4 bytes that arrived ahead of the payload. They are not JSON, so parsing
  // from the start of the buffer would fail.
  std::string buffer = "HEAD" + payload("key", {page("0:1", frames({"1:1"}))}).dump();
  now_ = kFirst;
  // The 4 is the offset at which the payload starts. The buffer is moved into the call, so the
  // test does not use it afterwards.
  auto result = library().save(std::move(buffer), 4, kWorkspace);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result.value(), kFile);
}

}  // namespace
}  // namespace tessary::library::testing
