// The search index and the search over it, in one suite: most cases build an index, change it
// and search it, so they share the builders at the top.
#include <chrono>
#include <random>
#include <thread>

#include "library/index/index_batch.h"
#include "library/index/search_index.h"
#include "library/search/frame_search.h"
#include "library/store/blank_search.h"
#include "tests/library/library_fixture.h"

namespace tessary::library::testing {
namespace {

class SearchTest : public LibraryTest {
 protected:
  // [name, relevance, labels] of each result, in order.
  std::vector<std::tuple<std::string, int, json>> scored(const std::string& query) {
    // Rounding down removes the recency bonus, a fraction below 1, and leaves the whole-number
    // relevance. A frame saved at kFirst with relevance 106 scores about 106.174 and is listed as
    // 106.
    std::vector<std::tuple<std::string, int, json>> out;
    json answer = search(query);
    for (const auto& row : answer["rows"]) {
      out.emplace_back(row["name"], static_cast<int>(std::floor(row["score"].get<double>())), row["matchedFields"]);
    }
    return out;
  }

  // One frame whose fields are all neutral except those given, in a file of its own.
  void one_frame(json fields, const std::string& page_name = "Page", const std::string& file_name = "File") {
    json made = payload("solo", {page("0:1", {frame("1:1", fields)}, {{"name", page_name}})});
    // Set afterwards because payload would name the file "File solo", and a file name counts in
    // the score.
    made["file"]["name"] = file_name;
    saved(kFirst, made);
  }
};

// Builds a small library of three pages with two frames each. A row holds the page id, frame id,
// name, text and comma-separated tags. The frames leave out the optional fields that the fixture's
// frame builder would add.
json sample_payload() {
  const char* rows[][5] = {
      {"page-onboarding", "frame-welcome", "Welcome Screen",
       "Start your design memory with a warm onboarding entry screen", "onboarding,welcome,mobile"},
      {"page-onboarding", "frame-community-feed", "Community Feed",
       "Cards, posts, reactions, community stream, discovery", "feed,social,cards"},
      {"page-subscription", "frame-pricing-modal", "Pricing Modal",
       "Monthly plan, annual plan, upgrade, payment, subscription", "pricing,subscription,modal"},
      {"page-subscription", "frame-cancel-confirmation", "Cancel Confirmation",
       "Cancel flow confirmation, retention copy, downgrade options", "cancel,subscription,retention"},
      {"page-settings", "frame-empty-state", "Empty State", "No saved items yet, helpful empty state, first action",
       "empty-state,utility"},
      {"page-settings", "frame-profile-settings", "Profile Settings",
       "Profile, avatar, account preferences, privacy controls", "settings,profile,privacy"},
  };
  std::map<std::string, std::string> names = {
      {"page-onboarding", "Onboarding"}, {"page-subscription", "Subscription Flow"}, {"page-settings", "Settings"}};
  json pages = json::array();
  for (const char* id : {"page-onboarding", "page-subscription", "page-settings"}) {
    json list = json::array();
    for (auto& row : rows) {
      if (std::string(row[0]) != id) continue;
      json tags = json::array();
      std::string all = row[4];
      // Cuts the tags at the commas. The last tag has none after it, so the text's end serves
      // instead, and the step past it ends the loop: "empty-state,utility" is cut at 11 and 19,
      // then at becomes 20, beyond the size of 19.
      for (size_t at = 0; at <= all.size();) {
        size_t comma = all.find(',', at);
        if (comma == std::string::npos) comma = all.size();
        tags.push_back(all.substr(at, comma - at));
        at = comma + 1;
      }
      list.push_back({{"id", row[1]}, {"name", row[2]}, {"type", "FRAME"}, {"textContent", row[3]}, {"tags", tags}});
    }
    pages.push_back({{"id", id}, {"name", names[id]}, {"sortOrder", pages.size() + 1}, {"frames", list}});
  }
  return {{"file", {{"key", "pelura-mobile-app"}, {"name", "Pelura Mobile App"}}}, {"pages", pages}};
}

TEST_F(SearchTest, FindsExactlyTheTwoSubscriptionFlowFramesOfTheSample) {
  saved(kFirst, sample_payload());
  // Both frames lie on the page "Subscription Flow". Pricing Modal earns 45 for the page, 25 for
  // the text, 35 for the tag and 26 for the term, 131 in all. Cancel Confirmation has no
  // "subscription" in its text and stays at 106.
  EXPECT_EQ(scored("subscription"),
            (std::vector<std::tuple<std::string, int, json>>{{"Pricing Modal", 131, {"page", "text", "tag"}},
                                                             {"Cancel Confirmation", 106, {"page", "tag"}}}));
}

TEST_F(SearchTest, ScoresByTheWholeQueryTestsAndTheTerms) {
  struct Case {
    const char* what;
    const char* query;
    json fields;
    std::string page_name, file_name;
    int relevance;
    json labels;
  };
  // The totals add up from these parts. The whole query earns 120 as the exact name, 80 within the
  // name, 45 in the page name, 30 in the file name, 25 in the text and 35 in the tags. Terms earn
  // 26 each when all of them are found, otherwise 8 for each one found. So "Login" on a frame
  // named "login" gives 120 + 80 + 26 = 226, and the last case, where everything holds, gives 361.
  std::vector<Case> cases = {
      {"an exact name match earns both name weights",
       "Login",
       {{"name", "login"}},
       "Page",
       "File",
       226,
       {"exact frame", "frame"}},
      {"terms found apart earn the term weights only",
       "checkout flow",
       {{"textContent", "the flow starts"}},
       "Checkout",
       "File",
       52,
       json::array()},
      {"one of two terms found earns 8",
       "checkout zebra",
       {{"textContent", "the flow starts"}},
       "Checkout",
       "File",
       8,
       json::array()},
      {"a repeated term counts each time", "login login", {{"name", "Login"}}, "Page", "File", 52, json::array()},
      {"the query is trimmed and lower-cased", "  LOGIN\t", {{"name", "Login screen"}}, "Page", "File", 106, {"frame"}},
      {"terms split at any run of white space",
       "pay \t now",
       {{"textContent", "Pay now please"}},
       "Page",
       "File",
       52,
       json::array()},
      {"the file name counts", "pelura", json::object(), "Page", "Pelura Mobile App", 56, {"file"}},
      {"the text counts", "annual", {{"textContent", "Annual plan"}}, "Page", "File", 51, {"text"}},
      {"the tags count, joined by one blank",
       "social cards",
       {{"tags", {"Social", "Cards"}}},
       "Page",
       "File",
       87,
       {"tag"}},
      {"a term may stand in any field", "screen xyz", {{"name", "Home screen"}}, "Page", "File", 8, json::array()},
      {"white space JavaScript knows splits and trims",
       "\u00a0login\u3000flow\u2028",
       {{"name", "login"}, {"textContent", "flow"}},
       "Page",
       "File",
       52,
       json::array()},
      {"every test that holds is listed in order",
       "plan",
       {{"name", "Plan"}, {"textContent", "plan"}, {"tags", {"plan"}}},
       "Plans",
       "plan file",
       361,
       {"exact frame", "frame", "page", "file", "text", "tag"}},
  };
  for (const auto& c : cases) {
    open();
    // Clears the name, text and tags that the frame builder fills in, so that a case scores on
    // what it names and nothing else.
    json base = {{"name", "Untitled"}, {"textContent", ""}, {"tags", json::array()}};
    base.update(c.fields);
    one_frame(base, c.page_name, c.file_name);
    auto results = scored(c.query);
    ASSERT_EQ(results.size(), 1u) << c.what;
    EXPECT_EQ(std::get<1>(results[0]), c.relevance) << c.what;
    EXPECT_EQ(std::get<2>(results[0]), c.labels) << c.what;
    // The cases share one file on disk, so each removes its frame again. Otherwise the next case
    // could find two results.
    ASSERT_TRUE(library().delete_file("file-workspace-42-solo"));
  }
}

TEST_F(SearchTest, FoldsTextAsJavaScriptDoes) {
  saved(kFirst, payload("key", {page("0:1", {frame("1:1", {{"name", "İSTANBUL Guide"}}),
                                             frame("1:2", {{"name", "ΟΔΟΣ"}}), frame("1:3", {{"name", "Straße"}})})}));
  // The query is typed as i and a combining dot, which is what İ folds to.
  EXPECT_EQ(found("i̇stanbul"), std::vector<std::string>{"İSTANBUL Guide"});
  // Capital Σ at the end of the name folds to the final form ς, the same letter the query ends in.
  EXPECT_EQ(found("οδος"), std::vector<std::string>{"ΟΔΟΣ"});
  EXPECT_EQ(found("STRASSE"), std::vector<std::string>{});  // lower-casing keeps ß
  EXPECT_EQ(found("STRAßE"), std::vector<std::string>{"Straße"});
}

TEST_F(SearchTest, GivesAQueryFoundNowhereNoResults) {
  saved(kFirst, sample_payload());
  json answer = search("zebra");
  EXPECT_EQ(answer["total"], 0);
  EXPECT_EQ(answer["rows"], json::array());
  EXPECT_EQ(answer["pages"], json::array());
}

TEST_F(SearchTest, OrdersByScoreThenNewerFirstThenInListingOrder) {
  saved("2025-01-01T00:00:00.000Z", payload("old", {page("0:1", {frame("1:1", {{"name", "Login"}})})}));
  saved("2025-02-01T00:00:00.000Z", payload("new", {page("0:1", {frame("1:2", {{"name", "Login"}, {"sortOrder", 1}}),
                                                                 frame("1:1", {{"name", "Login"}, {"sortOrder", 0}}),
                                                                 frame("1:3", {{"name", "Login screen"}})})}));
  std::vector<std::string> order;
  json answer = search("login");
  for (const auto& row : answer["rows"])
    order.push_back(row["fileName"].get<std::string>() + " " + row["figmaNodeId"].get<std::string>());
  // The three exact names outrank "Login screen", although it belongs to the newer file. Among the
  // three, the newer file comes first, and within it sortOrder puts 1:1 before 1:2 against the
  // order they were given in.
  EXPECT_EQ(order, (std::vector<std::string>{"File new 1:1", "File new 1:2", "File old 1:1", "File new 1:3"}));
}

TEST_F(SearchTest, GivesEveryFrameNewestFirstAndMarkedRecentForAnEmptyOrBlankQuery) {
  saved("2025-01-01T00:00:00.000Z", payload("a", {page("0:1", frames({"1:1"}))}));
  saved("2025-03-01T00:00:00.000Z", payload("b", {page("0:1", frames({"1:1"}))}));
  saved("2025-02-01T00:00:00.000Z", payload("c", {page("0:1", frames({"1:1"}))}));
  // A query of white space alone folds to nothing and must behave like the empty one. The files
  // were saved out of time order, so listing them as they were saved would fail.
  for (const char* query : {"", "  \t "}) {
    std::vector<std::string> files;
    json answer = search(query);
    for (const auto& row : answer["rows"]) {
      files.push_back(row["fileName"]);
      EXPECT_EQ(row["score"], 1);
      EXPECT_EQ(row["matchedFields"], json({"recent"}));
    }
    EXPECT_EQ(files, (std::vector<std::string>{"File b", "File c", "File a"})) << query;
  }
}

TEST_F(SearchTest, AnswersWindowsWithTheCountsAndPageTalliesOfTheList) {
  saved(kFirst, payload("key", {page("0:1", frames({"1:1", "1:2", "1:3"}), {{"name", "Cart"}}),
                                page("0:2", frames({"2:1", "2:2"}), {{"name", "Pay"}, {"sortOrder", 1}})}));
  saved(kSecond, payload("other", {page("0:1", frames({"1:1"}), {{"name", "Pay"}})}));

  // A window of two rows starting at the second. "File other" was saved last and leads the list,
  // so the window opens on the first frame of "File key".
  json all = search("frame", std::nullopt, std::nullopt, 1, 2);
  EXPECT_EQ(all["total"], 6);
  EXPECT_EQ(all["shown"], 6);
  EXPECT_EQ(all["offset"], 1);
  // Tallies go by page name across files: two frames of "Pay" in one file and one in the other
  // make 3. They cover the whole list, not just the window.
  EXPECT_EQ(all["pages"], json::parse(R"j([{"name":"Pay","count":3},{"name":"Cart","count":3}])j"));
  ASSERT_EQ(all["rows"].size(), 2u);
  EXPECT_EQ(all["rows"][0]["name"], "Frame 1:1");
  EXPECT_EQ(all["rows"][0]["fileName"], "File key");

  // A page name narrows shown but leaves total and the tallies alone, so the other pages can still
  // be offered. A file id, further down, narrows total as well.
  json pay = search("frame", std::nullopt, "Pay");
  EXPECT_EQ(pay["total"], 6);
  EXPECT_EQ(pay["shown"], 3);
  std::vector<std::string> names;
  for (const auto& row : pay["rows"])
    names.push_back(row["fileName"].get<std::string>() + " " + row["name"].get<std::string>());
  EXPECT_EQ(names, (std::vector<std::string>{"File other Frame 1:1", "File key Frame 2:1", "File key Frame 2:2"}));

  json in_file = search("frame", std::string(kFile));
  EXPECT_EQ(in_file["total"], 5);
  EXPECT_EQ(in_file["pages"], json::parse(R"j([{"name":"Cart","count":3},{"name":"Pay","count":2}])j"));
  // Two frames of the file are on "Pay"; skipping one leaves one, though five were asked for.
  EXPECT_EQ(search("frame", std::string(kFile), "Pay", 1, 5)["rows"].size(), 1u);
  EXPECT_EQ(search("frame", std::string(kFile), "Nowhere")["shown"], 0);
  EXPECT_EQ(search("frame", std::nullopt, std::nullopt, 50, 10)["rows"], json::array());
}

TEST_F(SearchTest, FollowsEverySaveAndDelete) {
  saved(kFirst, payload("key", {page("0:1", {frame("1:1", {{"name", "Checkout"}})})}));
  EXPECT_EQ(found("checkout"), std::vector<std::string>{"Checkout"});
  saved(kSecond, payload("key", {page("0:1", {frame("1:1", {{"name", "Basket"}})})}));
  EXPECT_EQ(found("checkout"), std::vector<std::string>{});
  EXPECT_EQ(found("basket"), std::vector<std::string>{"Basket"});
  // A partial save replaces the pages it names and keeps the others, so "Basket" on page 0:1
  // survives. Without the flag the file would be left with page 0:2 alone.
  saved(kSecond, payload("key", {page("0:2", {frame("2:1", {{"name", "Basket two"}})})}, {{"partial", true}}));
  EXPECT_EQ(found("basket"), (std::vector<std::string>{"Basket", "Basket two"}));
  // Pages are deleted by the library's id for them, the file's id followed by the page's own.
  ASSERT_TRUE(library().delete_page(std::string(kFile) + "-0:1"));
  EXPECT_EQ(found("basket"), std::vector<std::string>{"Basket two"});
  open();  // and what the index is built from at start agrees
  EXPECT_EQ(found("basket"), std::vector<std::string>{"Basket two"});
}

// Whatever a save does to the rows (a frame given twice, a frame that moves to another page in
// a partial save, pages that only hold a place), the index it leaves agrees with one built from
// the file afresh.
TEST_F(SearchTest, AgreesAfterEverySaveWithAnIndexBuiltFromTheFile) {
  struct Step {
    const char* what;
    json made;
  };
  // The frame 1:1 stands in the list twice under different names, so the index has to settle on
  // the same one of the two as the database.
  json twice = frames({"1:1", "1:2"});
  twice.push_back(frame("1:1", {{"name", "Given again"}}));
  const std::vector<Step> steps = {
      {"whole file", payload("key", {page("0:1", frames({"1:1", "1:2", "1:3"})), page("0:2", frames({"2:1"}))})},
      {"a frame moves page in a partial save",
       payload("key", {page("0:2", frames({"2:1", "1:2"}))}, {{"partial", true}})},
      {"a frame given twice", payload("key", {page("0:1", twice)}, {{"partial", true}})},
      {"a page that only holds a place",
       payload("key", {page("0:1", json::array()), page("0:3", frames({"3:1"}))}, {{"partial", true}})},
      {"the whole file again, frames moved", payload("key", {page("0:3", frames({"1:1", "1:3", "3:1"}))})},
  };
  // They cover the blank listing, names, the renamed duplicate, text and tags, so a difference in
  // any of those fields shows.
  const std::vector<std::string> queries = {"", "frame", "given", "text of 1", "tag"};
  auto answer = [&](const std::string& query) {
    json made = search(query);
    made.erase("version");  // how many changes this library has seen since it opened
    return made;
  };
  // Both ways a save reaches the index: built from the payload, and read back after the write.
  for (size_t limit : {Library::kPayloadBatchLimit, size_t{0}}) {
    // Both rounds start from an empty workspace, or the second would begin with the rows the first
    // one left.
    ASSERT_TRUE(library().clear(kWorkspace));
    for (const auto& step : steps) {
      // Set before each save, because the open at the end of a step makes a new library that does
      // not have the setting.
      library().index_from_payloads_up_to(limit);
      saved(kFirst, step.made);
      std::vector<json> live;
      // The answers are taken before the library is opened again. Afterwards the index that
      // followed the save is gone and there is nothing left to compare.
      for (const auto& query : queries) live.push_back(answer(query));
      open();
      for (size_t q = 0; q < queries.size(); ++q) {
        EXPECT_EQ(live[q], answer(queries[q])) << step.what << ", searching \"" << queries[q] << "\", up to " << limit;
      }
    }
  }
}

// Once writes pause the index gives back the room they grew it into; with no pause at all it
// does so between any two writes, and every answer still agrees with an index built afresh.
TEST_F(SearchTest, AgreesWithAFreshIndexWhenItGivesBackRoomBetweenWrites) {
  library().settle_after(std::chrono::milliseconds(0));
  // The version counts the changes a library has seen since it opened, so it differs between the
  // two libraries even when their rows agree.
  auto answer = [&](const std::string& query) {
    json made = search(query);
    made.erase("version");
    return made;
  };
  for (int round = 0; round < 6; ++round) {
    // Rounds 3 to 5 come back to the pages of rounds 0 to 2 and replace their frames, so the index
    // has both growth and dead records to deal with.
    std::string page_id = "0:" + std::to_string(round % 3);
    json list = json::array();
    // Each round saves 40 frames more than the one before, from 40 up to 240, so the index has to
    // grow again after it has given back room.
    for (int f = 0; f < 40 * (round + 1); ++f) list.push_back(frame(std::to_string(round) + ":" + std::to_string(f)));
    saved(kFirst, payload("key", {page(page_id, list)}, {{"partial", true}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // room for the writer to settle
    const json live = answer("text of " + std::to_string(round));
    const json all = answer("");
    open();
    // The new library starts with its own pause, so it is set to none again for the next round.
    library().settle_after(std::chrono::milliseconds(0));
    EXPECT_EQ(live, answer("text of " + std::to_string(round))) << "round " << round;
    EXPECT_EQ(all, answer("")) << "round " << round;
  }
}

// Until the index is built, a blank query is answered from the database: the same rows, order,
// counts and page tallies as the index gives once it is there.
TEST_F(SearchTest, ABlankQueryFromTheDatabaseAnswersAsTheIndexDoes) {
  // The data aims at the places where SQL and the index could order differently: one page name in
  // two files, a sortOrder of null and one below zero, and frames 1:2, 1:1 and 1:10 given out of
  // order.
  saved(kFirst, payload("older", {page("0:1", frames({"1:1", "1:2"}), {{"name", "Shared"}}),
                                  page("0:2", frames({"2:1"}), {{"name", "Only older"}, {"sortOrder", nullptr}})}));
  saved(kSecond, payload("newer", {page("0:1", frames({"1:2", "1:1", "1:10"}), {{"name", "Shared"}, {"sortOrder", 3}}),
                                   page("0:9", frames({"9:1"}), {{"name", "Last page"}, {"sortOrder", -1}})}));
  // Must stay out of the other workspace's answers, and shows up in a case of its own.
  saved(kSecond, payload("elsewhere", {page("0:1", frames({"1:1"}))}), "another-workspace");
  struct Case {
    const char* what;
    SearchRequest request;
  };
  const std::vector<Case> cases = {
      {"the whole workspace", {kWorkspace, "", std::nullopt, std::nullopt, 0, 100}},
      {"a blank query", {kWorkspace, " \t ", std::nullopt, std::nullopt, 0, 100}},
      {"one file", {kWorkspace, "", "file-workspace-42-newer", std::nullopt, 0, 100}},
      {"one page name", {kWorkspace, "", std::nullopt, "Shared", 0, 100}},
      {"a window", {kWorkspace, "", std::nullopt, std::nullopt, 2, 3}},
      {"past the end", {kWorkspace, "", std::nullopt, std::nullopt, 50, 10}},
      {"another workspace", {"another-workspace", "", std::nullopt, std::nullopt, 0, 100}},
      {"a workspace with nothing", {"nobody", "", std::nullopt, std::nullopt, 0, 100}},
  };
  auto db = sqlite::Database::open(file(), sqlite::OpenMode::kReadOnly);
  ASSERT_TRUE(db) << db.error();
  for (const auto& [what, request] : cases) {
    auto from_index = library().search_json(request);
    // The version is handed in by the caller, as the database keeps no such count. The 7 is
    // arbitrary and only has to come back unchanged.
    auto from_database = blank_search_json(db.value(), request, 7);
    ASSERT_TRUE(from_index && from_database) << what;
    json expected = json::parse(from_index.value()), actual = json::parse(from_database.value());
    EXPECT_EQ(actual["version"], 7) << what;
    // Removed on both sides, since the index reports its own count of changes and not the 7.
    expected.erase("version");
    actual.erase("version");
    EXPECT_EQ(actual, expected) << what;
  }
}

// The index packs away segments mostly dead; a library saved over and over stays searchable.
TEST_F(SearchTest, StaysTrueAcrossManySegmentsAndResaves) {
  auto big = [](int from, int count, const char* word) {
    json list = json::array();
    for (int i = from; i < from + count; ++i) {
      list.push_back({{"id", "1:" + std::to_string(i)}, {"name", std::string(word) + " " + std::to_string(i)}});
    }
    return list;
  };
  // A whole save of 70,000 frames, then one of 40,000 in its place, leaves a large share of the
  // records dead.
  saved(kFirst, payload("key", {page("0:1", big(0, 70000, "alpha"))}));
  saved(kSecond, payload("key", {page("0:1", big(0, 40000, "beta"))}));
  // The partial save names page 0:1, whose frames it replaces as a whole. Of the 40,000 "beta"
  // frames none remain, not even those numbered below 35,000, which the payload does not mention.
  saved(kSecond, payload("key", {page("0:1", big(35000, 10000, "gamma"))}, {{"partial", true}}));
  EXPECT_EQ(search("alpha")["total"], 0);
  EXPECT_EQ(search("beta")["total"], 0);
  EXPECT_EQ(search("gamma")["total"], 10000);
  // The other frames also contain "gamma" and earn something for that term, so the exact name must
  // come first among them.
  EXPECT_EQ(search("gamma 44999")["rows"][0]["name"], "gamma 44999");
  EXPECT_EQ(search("")["total"], 10000);
}

// Saving the same file again and again leaves its old frames dead in the open segment; once
// that segment is mostly dead it is packed, so the index holds a bounded multiple of the file.
TEST_F(SearchTest, AFileSavedAgainAndAgainKeepsItsIndexSmall) {
  // The ids stay the same in each version and the text changes with the round, so a search for the
  // round's number tells the current frames from the ones they replaced.
  auto version = [](int round) {
    json list = json::array();
    for (int i = 0; i < 1500; ++i) {
      list.push_back({{"id", "1:" + std::to_string(i)},
                      {"name", "screen " + std::to_string(i)},
                      {"textContent", "copy of round " + std::to_string(round) + " with a button and a price"}});
    }
    return list;
  };
  saved(kFirst, payload("key", {page("0:1", version(0))}));
  // The size after a single save is the measure for the bound below, which therefore holds
  // whatever a record costs.
  const size_t one_save = library().index_bytes().first;
  // Each save replaces all 1,500 frames. If the dead ones were never packed away, 41 versions
  // would pile up, far more than the eightfold size allowed below.
  for (int round = 1; round <= 40; ++round) saved(kFirst, payload("key", {page("0:1", version(round))}));
  EXPECT_EQ(search("round 40")["total"], 1500);
  EXPECT_EQ(search("")["total"], 1500);
  // 40 saves of 1,500 frames: 60,000 records appended; the open segment packs at 8,192 slots.
  EXPECT_LE(library().index_bytes().first, one_save * 8);
}

// Each save brings its own time; the times of frames long replaced are forgotten, while the
// listing still puts the newest save first.
TEST(SearchMemory, SavesAgainAndAgainForgetTheTimesNoFrameCarries) {
  // Works on a bare index without a database, so the batches do what a library's save would, and
  // the rowids have to be counted by hand.
  SearchIndex index;
  int64_t rowid = 0;
  auto save = [&](const std::string& page, int round) {
    IndexBatch batch;
    batch.add_file("f", "w", "File");
    batch.add_page(page, page, page == "p" ? 0 : 1);
    char stamp[32];
    // Minutes and seconds come from the round, so each round has its own time: round 400 gives
    // 00:06:40. The times stay distinct up to round 3,599.
    std::snprintf(stamp, sizeof stamp, "2025-01-01T00:%02d:%02d.000Z", round / 60 % 60, round % 60);
    const std::string name = page + " round " + std::to_string(round);
    for (int i = 0; i < 100; ++i) {
      batch.add_frame({++rowid, "f", page, std::to_string(i), name, "copy", "[]", stamp, double(i)});
    }
    // The scope names the page whose old frames the batch replaces. The other page is left alone,
    // so "q" keeps its first and oldest frames throughout.
    IndexScope replaced{IndexScope::Kind::kPages, "", {page}};
    index.apply(replaced, batch);
  };
  save("q", 0);
  // 401 different times pass through the index, but at the end the live frames carry two: that of
  // "q" and that of the last round of "p".
  for (int round = 1; round <= 400; ++round) save("p", round);
  // 400 saves of 100 frames fill and pack the open segment several times.
  EXPECT_LE(index.stamp_count(), 200u);
  // 100 frames of "q" and the last 100 of "p".
  EXPECT_EQ(index.frame_count(), 200u);
  auto found = search_frames(index, "round", SearchScope{{1}}, SearchCancel{}, nullptr);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 200u);
  auto page_of = [&](uint32_t slot) {
    // A slot number holds the segment in its high bits and the place within the segment in its low
    // kSegmentBits bits. The page column there gives a position in pages(), not an id.
    auto view = index.segment_view(slot >> SearchIndex::kSegmentBits);
    return index.pages()[view.page[slot & (SearchIndex::kSegmentSlots - 1)]].id;
  };
  // Newest first puts the last save of "p" at the front and "q", saved once before it, at the
  // back.
  EXPECT_EQ(page_of(index.listing().front()), "p");
  EXPECT_EQ(page_of(index.listing().back()), "q");
}

// What a search reads on from (where a shorter piece stood, and the bytes after it) never
// changes an answer: typing sessions over random texts give what a search from scratch gives.
TEST(SearchMemory, TypingOnGivesWhatASearchFromScratchGives) {
  // The fixed seed gives the same texts and sessions in each run, so a failure can be repeated.
  std::mt19937 random(7);
  // So few letters make short random phrases turn up often, at many places and across fields. The
  // blank among them splits queries into terms and also produces blank queries.
  const std::string letters = "ab c";
  auto text = [&](size_t longest) {
    std::string out;
    size_t length = random() % (longest + 1);
    for (size_t i = 0; i < length; ++i) out.push_back(letters[random() % letters.size()]);
    return out;
  };
  SearchIndex index;
  IndexBatch batch;
  batch.add_file("f", "w", "File ab");
  batch.add_page("p", "Page", 0);
  std::vector<std::string> kept;
  for (int i = 0; i < 3000; ++i) {
    std::string name = text(6), body = text(40), tags = "[\"" + text(4) + "\"]";
    kept.push_back(name), kept.push_back(body), kept.push_back(tags);
    FrameRow row;
    row.rowid = i + 1;
    row.file_id = "f";
    row.page_id = "p";
    row.node_id = kept.emplace_back(std::to_string(i));
    // Counted from the end: the id was pushed last, so the name is fourth from the back, the text
    // third and the tags second. The fields are set after the last push of the round, because
    // growing the vector can move its strings.
    row.name = kept[kept.size() - 4];
    row.text = kept[kept.size() - 3];
    row.tags_json = kept[kept.size() - 2];
    row.updated_at = "2025-01-01T00:00:00.000Z";
    row.sort_order = i;
    batch.add_frame(row);
  }
  index.apply(IndexScope{}, batch);
  SearchScope scope{{1}};
  PieceMemory memory;
  // Ties the memory to this state of the index and to the workspace before it is first used. The
  // index does not change afterwards, so once is enough.
  memory.use_for(index.version(), "w");
  for (int session = 0; session < 200; ++session) {
    std::string phrase = text(9);
    // Types the phrase one letter at a time: "ab c" is searched as "a", "ab", "ab " and "ab c". An
    // empty phrase searches nothing.
    for (size_t typed = 1; typed <= phrase.size(); ++typed) {
      std::string query = phrase.substr(0, typed);
      // The memory is kept from one session to the next, so it also meets phrases that do not
      // continue the last one and must not let old finds leak into them.
      auto remembered = search_frames(index, query, scope, SearchCancel{}, &memory);
      auto fresh = search_frames(index, query, scope, SearchCancel{}, nullptr);
      ASSERT_TRUE(remembered && fresh);
      // Compared first and fatally, because the loop below reads both lists by the same position.
      ASSERT_EQ(remembered->size(), fresh->size()) << "\"" << query << "\"";
      for (size_t i = 0; i < fresh->size(); ++i) {
        ASSERT_EQ((*remembered)[i].slot, (*fresh)[i].slot) << "\"" << query << "\" at " << i;
        ASSERT_EQ((*remembered)[i].relevance, (*fresh)[i].relevance) << "\"" << query << "\"";
        ASSERT_EQ((*remembered)[i].labels, (*fresh)[i].labels) << "\"" << query << "\"";
      }
    }
  }
}

TEST_F(SearchTest, ANewerSearchOfAnotherTextTakesTheOlderOnesPlace) {
  std::atomic<uint64_t> latest{1};
  SearchIndex index;
  IndexBatch batch;
  batch.add_file("f", "w", "File");
  batch.add_page("p", "Page", 0);
  // 5,000 texts of 2,000 a's hold many near matches for "aaab" and no b, so the search has plenty
  // of work and no results to find.
  std::string text(2000, 'a');
  for (int i = 0; i < 5000; ++i) {
    batch.add_frame({i + 1, "f", "p", std::to_string(i), "a frame", text, "[]", "2025-01-01T00:00:00.000Z", 0});
  }
  index.apply(IndexScope{}, batch);
  // Raised before the search starts, not from another thread during it, so the outcome does not
  // depend on timing.
  latest = 2;  // a newer search has begun
  // The search carries number 1 while the latest is 2, so it gives up and returns no list at all.
  EXPECT_FALSE(search_frames(index, "aaab", SearchScope{{1}}, SearchCancel{&latest, 1}));
  // Carries the latest number and runs to the end. What is checked is that an answer came back,
  // not that it holds frames: an empty list counts as an answer, a search that gave up does not.
  EXPECT_TRUE(search_frames(index, "aaab", SearchScope{{1}}, SearchCancel{&latest, 2}));
}

}  // namespace
}  // namespace tessary::library::testing
