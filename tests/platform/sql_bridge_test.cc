#include "platform/sql_bridge.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "core/migration.h"
#include "platform/answer_parts.h"
#include "tests/support/temp_dir.h"

namespace tessary {
namespace {
using nlohmann::json;
constexpr char kAddress[] = "sqlite:tessary-desktop.db";

class SqlBridgeTest : public ::testing::Test {
 protected:
  std::unique_ptr<SqlBridge> make_bridge() {
    return std::make_unique<SqlBridge>(dir_.path() / "config", kAddress, library_migrations());
  }
  // A bridge with the library database loaded, as the page has it after start-up.
  std::unique_ptr<SqlBridge> loaded_bridge() {
    auto bridge = make_bridge();
    message(bridge, {{"op", "load"}, {"db", kAddress}});
    return bridge;
  }
  json message(const std::unique_ptr<SqlBridge>& bridge, const json& m) {
    auto result = bridge->handle_message(m.dump());
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
    return result.ok() ? json::parse(result.value()) : json();
  }
  std::string failure(const std::unique_ptr<SqlBridge>& bridge, const json& m) {
    auto result = bridge->handle_message(m.dump());
    EXPECT_FALSE(result.ok());
    return result.ok() ? std::string() : result.error();
  }
  std::filesystem::path database() const { return dir_.path() / "config" / "tessary-desktop.db"; }

  testing::TempDir dir_;
};

TEST_F(SqlBridgeTest, LoadCreatesTheFolderAndAppliesTheMigrationOnce) {
  auto bridge = make_bridge();
  EXPECT_EQ(message(bridge, {{"op", "load"}, {"db", kAddress}}), kAddress);
  ASSERT_TRUE(std::filesystem::exists(database()));
  auto tables = message(bridge, {{"op", "select"},
                                 {"db", kAddress},
                                 {"query", "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE '\\_%' "
                                           "ESCAPE '\\' ORDER BY name"}});
  std::vector<std::string> names;
  for (auto& row : tables) names.push_back(row["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"figma_files", "figma_frames", "figma_pages", "search_events",
                                             "sync_jobs", "workspaces"}));
  auto columns = message(bridge, {{"op", "select"}, {"db", kAddress}, {"query", "PRAGMA table_info(figma_frames)"}});
  EXPECT_EQ(columns.size(), 17u);

  // A second process start: the migration is recorded and not run again, data survives.
  message(bridge, {{"op", "execute"},
                   {"db", kAddress},
                   {"query", "INSERT INTO workspaces VALUES ($1, $2, $3, $3)"},
                   {"values", {"w", "Mine", "2026-01-01T00:00:00.000Z"}}});
  bridge.reset();
  auto again = make_bridge();
  message(again, {{"op", "load"}, {"db", kAddress}});
  auto record = message(again, {{"op", "select"}, {"db", kAddress}, {"query", "SELECT * FROM _tessary_migrations"}});
  ASSERT_EQ(record.size(), 1u);
  EXPECT_EQ(record[0]["version"], 1);
  EXPECT_EQ(record[0]["description"], "create_tessary_desktop_tables");
  EXPECT_EQ(record[0]["kind"], "up");
  EXPECT_EQ(message(again, {{"op", "select"}, {"db", kAddress}, {"query", "SELECT name FROM workspaces"}}),
            json::parse(R"([{"name":"Mine"}])"));
}

TEST_F(SqlBridgeTest, BindsTextNumbersAndNullByPosition) {
  auto bridge = loaded_bridge();
  message(bridge, {{"op", "execute"}, {"db", kAddress}, {"query", "CREATE TABLE t (a, b, c, d)"}});
  auto result = message(bridge, {{"op", "execute"},
                                 {"db", kAddress},
                                 {"query", "INSERT INTO t (d, c, b, a) VALUES ($4, $3, $2, $1)"},
                                 {"values", {"é \"quoted\"\n", 42, 0.5, nullptr}}});
  EXPECT_EQ(result, json::parse(R"({"rowsAffected":1,"lastInsertId":1})"));
  auto rows = message(bridge, {{"op", "select"}, {"db", kAddress}, {"query", "SELECT a, b, c, d, typeof(b) AS tb FROM t"}});
  EXPECT_EQ(rows, json::parse(R"([{"a":"é \"quoted\"\n","b":42,"c":0.5,"d":null,"tb":"integer"}])"));
  auto updated = message(bridge, {{"op", "execute"}, {"db", kAddress}, {"query", "UPDATE t SET b = b + 1"}});
  EXPECT_EQ(updated["rowsAffected"], 1);
}

TEST_F(SqlBridgeTest, SelectKeepsColumnOrderAndControlCharacters) {
  auto bridge = loaded_bridge();
  auto result = bridge->handle_message(
      json({{"op", "select"}, {"db", kAddress}, {"query", "SELECT 2 AS zeta, 'tab\there' AS alpha, 1.25e300 AS big"}})
          .dump());
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(), R"([{"zeta":2,"alpha":"tab\there","big":1.25e+300}])");
}

TEST_F(SqlBridgeTest, ReportsErrorsAsText) {
  auto bridge = make_bridge();
  EXPECT_EQ(failure(bridge, {{"op", "select"}, {"db", kAddress}, {"query", "SELECT 1"}}),
            "The database sqlite:tessary-desktop.db is not loaded");
  message(bridge, {{"op", "load"}, {"db", kAddress}});
  EXPECT_EQ(failure(bridge, {{"op", "select"}, {"db", kAddress}, {"query", "SELEC 1"}}), "near \"SELEC\": syntax error");
  EXPECT_EQ(failure(bridge, {{"op", "execute"}, {"db", kAddress}, {"query", "SELECT $2"}, {"values", {1}}}),
            "Missing value for parameter $2");
  EXPECT_EQ(failure(bridge, {{"op", "load"}, {"db", "sqlite:../elsewhere.db"}}),
            "The database address must name a file in the application folder: sqlite:../elsewhere.db");
  EXPECT_EQ(failure(bridge, {{"op", "drop"}, {"db", kAddress}}), "Unknown SQL bridge operation: drop");
}

TEST_F(SqlBridgeTest, RefusesMessagesOfTheWrongShape) {
  auto bridge = loaded_bridge();
  const std::string db = std::string(R"("db":")") + kAddress + "\"";
  struct Case {
    std::string text;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"not json", "The SQL bridge expects a JSON object"},
           {R"(["op","load"])", "The SQL bridge expects a JSON object"},
           {R"({"op":"execute",)" + db, "The SQL bridge expects a JSON object"},
           {R"({"op":"execute",)" + db + R"(,"query":"SELECT $1","values":{"1":2}})", "Query values must be an array"},
           {R"({"op":"batch",)" + db + R"(,"statements":{}})", "A batch must be an array of statements"},
           {R"({"op":"batch",)" + db + R"(,"statements":[{"values":[]}]})", "Each batch statement needs a query"},
           {R"({"op":"batch",)" + db + R"(,"queries":["SELECT 1"],"statements":[{"query":1}]})",
            "Each batch statement needs a query"},
           {R"({"op":"batch",)" + db + R"(,"queries":[1],"statements":[{"query":0}]})", "A batch's queries must be texts"},
       }) {
    auto result = bridge->handle_message(c.text);
    ASSERT_FALSE(result.ok()) << c.text;
    EXPECT_EQ(result.error(), c.error) << c.text;
  }
}

TEST_F(SqlBridgeTest, BindsBooleansAndStoresArraysAndObjectsAsTheirJsonText) {
  auto bridge = loaded_bridge();
  auto result = bridge->handle_message(std::string(R"({"op":"select","db":")") + kAddress +
                                       R"(","query":"SELECT $1 AS t, $2 AS f, $3 AS list, $4 AS object, $5 AS big",)"
                                       R"("values":[true,false,["b","a",1],{"z":1,"a":[null]},18446744073709551615]})");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(json::parse(result.value()),
            json::parse(R"([{"t":1,"f":0,"list":"[\"b\",\"a\",1]","object":"{\"z\":1,\"a\":[null]}","big":1.8446744073709552e19}])"));
}

TEST_F(SqlBridgeTest, BatchRunsInOneTransactionAndRollsBackOnFailure) {
  auto bridge = loaded_bridge();
  auto done = message(bridge, {{"op", "batch"},
                               {"db", kAddress},
                               {"statements",
                                {{{"query", "INSERT INTO search_events (id, query, created_at) VALUES ($1, $2, $3)"},
                                  {"values", {"s1", "a", "t"}}},
                                 {{"query", "UPDATE search_events SET result_count = $1"}, {"values", {3}}}}}});
  EXPECT_EQ(done, json::parse(R"([{"rowsAffected":1,"lastInsertId":1},{"rowsAffected":1,"lastInsertId":1}])"));
  auto error = failure(bridge, {{"op", "batch"},
                                {"db", kAddress},
                                {"statements",
                                 {{{"query", "INSERT INTO search_events (id, query, created_at) VALUES ($1, $2, $3)"},
                                   {"values", {"s2", "b", "t"}}},
                                  {{"query", "INSERT INTO search_events (id, query, created_at) VALUES ($1, $2, $3)"},
                                   {"values", {"s1", "dup", "t"}}}}}});
  EXPECT_NE(error.find("UNIQUE constraint failed"), std::string::npos) << error;
  auto rows = message(bridge, {{"op", "select"}, {"db", kAddress}, {"query", "SELECT id FROM search_events"}});
  EXPECT_EQ(rows, json::parse(R"([{"id":"s1"}])")) << "the failed batch left nothing behind";
}

TEST_F(SqlBridgeTest, BatchRebindsARepeatedStatementForEveryRow) {
  auto bridge = loaded_bridge();
  message(bridge, {{"op", "execute"}, {"db", kAddress}, {"query", "CREATE TABLE t (id TEXT, query TEXT, result_count INTEGER)"}});
  json statements = json::array();
  for (int i = 0; i < 5; ++i) {
    statements.push_back({{"query", "INSERT INTO t (id, query, result_count) VALUES ($1, $2, $3)"},
                          {"values", {"e" + std::to_string(i), i % 2 ? nullptr : json("q"), i}}});
  }
  message(bridge, {{"op", "batch"}, {"db", kAddress}, {"statements", statements}});
  auto rows = message(bridge, {{"op", "select"}, {"db", kAddress},
                               {"query", "SELECT id, query, result_count FROM t ORDER BY id"}});
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[1], json::parse(R"({"id":"e1","query":null,"result_count":1})")) << "no value leaks from the row before";
  EXPECT_EQ(rows[4], json::parse(R"({"id":"e4","query":"q","result_count":4})"));
}

TEST_F(SqlBridgeTest, BatchStatementsNameTheirTextByPositionInQueries) {
  auto bridge = loaded_bridge();
  message(bridge, {{"op", "execute"}, {"db", kAddress}, {"query", "CREATE TABLE t (id TEXT, n INTEGER)"}});
  auto done = message(bridge, {{"op", "batch"},
                               {"db", kAddress},
                               {"queries", {"INSERT INTO t (id, n) VALUES ($1, $2)", "UPDATE t SET n = n * 10"}},
                               {"statements",
                                {{{"query", 0}, {"values", {"a", 1}}},
                                 {{"query", 0}, {"values", {"b", 2}}},
                                 {{"query", 1}, {"values", json::array()}},
                                 {{"query", "INSERT INTO t (id, n) VALUES ($1, 3)"}, {"values", {"c"}}}}}});
  EXPECT_EQ(done.size(), 4u);
  auto rows = message(bridge, {{"op", "select"}, {"db", kAddress}, {"query", "SELECT id, n FROM t ORDER BY id"}});
  EXPECT_EQ(rows, json::parse(R"([{"id":"a","n":10},{"id":"b","n":20},{"id":"c","n":3}])"));
}

// The service hands its messages over; one with room past its end is read where it lies, and
// whatever that room holds from earlier text is not part of the message.
TEST_F(SqlBridgeTest, HandedOverMessagesReadTheSameWithOrWithoutRoomPastTheEnd) {
  auto bridge = loaded_bridge();
  message(bridge, {{"op", "execute"}, {"db", kAddress}, {"query", "CREATE TABLE t (id TEXT)"}});
  const std::string insert =
      json({{"op", "batch"}, {"db", kAddress}, {"statements", {{{"query", "INSERT INTO t VALUES ($1)"}, {"values", {"a"}}}}}})
          .dump();
  std::string roomy = insert + std::string(200, ']');
  roomy.resize(insert.size());
  ASSERT_GE(roomy.capacity() - roomy.size(), 64u);
  std::string tight = insert;
  tight.shrink_to_fit();
  for (std::string* text : {&roomy, &tight}) {
    auto result = bridge->handle_owned_message(*text);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(json::parse(result.value()).size(), 1u);
  }
  std::string broken = R"({"op":"select","db":")";
  broken.reserve(broken.size() + 100);
  EXPECT_FALSE(bridge->handle_owned_message(broken).ok());
  auto rows = message(bridge, {{"op", "select"}, {"db", kAddress}, {"query", "SELECT id FROM t"}});
  EXPECT_EQ(rows, json::parse(R"([{"id":"a"},{"id":"a"}])"));
}

TEST_F(SqlBridgeTest, ALockedDatabaseFailsWithDatabaseIsLocked) {
  auto bridge = loaded_bridge();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(database().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO workspaces VALUES ('x','x','t','t')", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  auto error = failure(bridge, {{"op", "execute"},
                                {"db", kAddress},
                                {"query", "INSERT INTO workspaces VALUES ('y','y','t','t')"}});
  EXPECT_NE(error.find("database is locked"), std::string::npos) << error;
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  message(bridge, {{"op", "execute"}, {"db", kAddress}, {"query", "INSERT INTO workspaces VALUES ('y','y','t','t')"}});
}

TEST_F(SqlBridgeTest, CloseThenLoadReopens) {
  auto bridge = loaded_bridge();
  EXPECT_EQ(message(bridge, {{"op", "close"}, {"db", kAddress}}), true);
  EXPECT_EQ(message(bridge, {{"op", "close"}, {"db", kAddress}}), false);
  message(bridge, {{"op", "load"}, {"db", kAddress}});
  EXPECT_EQ(message(bridge, {{"op", "select"}, {"db", kAddress}, {"query", "SELECT 1 AS one"}}),
            json::parse(R"([{"one":1}])"));
}

// A listing the bridge writes, cut into parts for the page: each part is an array of whole rows
// and together they are the listing, whatever the stored texts hold.
TEST_F(SqlBridgeTest, AListingCutIntoPartsGivesBackEveryRowInOrder) {
  auto bridge = loaded_bridge();
  message(bridge, {{"op", "execute"}, {"db", kAddress}, {"query", "CREATE TABLE t (id TEXT, body TEXT, n REAL, b BLOB)"}});
  const std::vector<std::string> texts = {"},{\"id\":\"x\"},{", "x},{", "\\", "{\"id\":", "é — 😀", "line\nbreak\t\x01",
                                          "", "\"}],[{\""};
  for (size_t i = 0; i < texts.size(); ++i) {
    message(bridge, {{"op", "execute"},
                     {"db", kAddress},
                     {"query", "INSERT INTO t VALUES ($1, $2, $3, CASE WHEN $3 > 3 THEN x'00ff' END)"},
                     {"values", {texts[(i + 3) % texts.size()], texts[i], static_cast<double>(i) / 2}}});
  }
  for (const char* query : {"SELECT id, body, n, b FROM t ORDER BY rowid", "SELECT body AS \"}\", id FROM t ORDER BY rowid",
                            "SELECT n, id FROM t ORDER BY rowid"}) {
    auto answer = bridge->handle_message(json{{"op", "select"}, {"db", kAddress}, {"query", query}}.dump());
    ASSERT_TRUE(answer.ok()) << answer.error();
    const json whole = json::parse(answer.value());
    ASSERT_EQ(whole.size(), texts.size());
    for (size_t size : {1u, 40u, 100u}) {
      AnswerParts parts(size);
      auto first = parts.hold(answer.value());
      json rows = json::parse(first.part);
      for (size_t index = 1; index < first.count; ++index) {
        auto part = parts.take(first.id, index);
        ASSERT_TRUE(part.ok()) << query << ", size " << size;
        for (auto& row : json::parse(part.value())) rows.push_back(std::move(row));
      }
      EXPECT_EQ(rows, whole) << query << ", size " << size;
      EXPECT_EQ(first.count > 1, std::string(query).find("AS \"}\"") == std::string::npos) << query << ", size " << size;
    }
  }
}

}  // namespace
}  // namespace tessary
