#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "library/library.h"
#include "platform/sqlite/sqlite.h"
#include "tests/support/temp_dir.h"

namespace tessary::library::testing {

using nlohmann::json;

inline constexpr char kWorkspace[] = "workspace-42";
inline constexpr char kFile[] = "file-workspace-42-key";
inline constexpr char kFirst[] = "2025-03-01T10:00:00.000Z";
inline constexpr char kSecond[] = "2025-03-01T11:00:00.000Z";

// Payload parts as the indexer builds them, with every field a frame usually carries.
inline json frame(const std::string& id, json fields = json::object()) {
  json made = {{"id", id},
               {"name", "Frame " + id},
               {"type", "FRAME"},
               {"textContent", "Text of " + id},
               {"tags", json::array({"tag"})},
               {"figmaUrl", "https://www.figma.com/file/key?node-id=" + id},
               {"hash", "hash-" + id},
               {"parentId", "0:1"},
               {"searchTokens", json::array()}};
  made.update(fields);
  return made;
}

inline json frames(std::initializer_list<const char*> ids) {
  json list = json::array();
  for (const char* id : ids) list.push_back(frame(id));
  return list;
}

inline json page(const std::string& id, json frame_list, json fields = json::object()) {
  json made = {{"id", id}, {"name", "Page " + id}, {"sortOrder", 0}, {"frames", std::move(frame_list)}};
  made.update(fields);
  return made;
}

inline json payload(const std::string& key, json pages, json fields = json::object()) {
  json made = {{"source", "figma-plugin"},
               {"syncId", "sync-1"},
               {"file", {{"key", key}, {"name", "File " + key}, {"url", "https://www.figma.com/file/" + key}}},
               {"pages", std::move(pages)}};
  made.update(fields);
  return made;
}

// A library on a fresh file whose writes carry the time the test sets.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { open(); }

  void open() {
    library_.reset();
    auto opened = Library::open(file(), [this] { return now_; });
    ASSERT_TRUE(opened) << opened.error();
    library_ = std::move(opened.value());
  }

  std::filesystem::path file() const { return folder_.path() / "tessary-desktop.db"; }
  Library& library() { return *library_; }

  Result<std::string> save_at(const std::string& at, const json& made, const std::string& workspace = kWorkspace) {
    now_ = at;
    return library_->save(made.dump(), 0, workspace);
  }
  std::string saved(const std::string& at, const json& made, const std::string& workspace = kWorkspace) {
    auto result = save_at(at, made, workspace);
    EXPECT_TRUE(result) << result.error();
    return result ? result.value() : std::string();
  }

  // Rows straight from the file, each as a JSON object of its columns.
  json rows(const std::string& sql) {
    auto db = sqlite::Database::open(file(), sqlite::OpenMode::kReadOnly);
    EXPECT_TRUE(db) << db.error();
    json out = json::array();
    if (!db) return out;
    auto statement = db.value().prepare(sql);
    EXPECT_TRUE(statement) << statement.error();
    if (!statement) return out;
    auto& query = statement.value();
    while (true) {
      auto row = statement.value().step();
      EXPECT_TRUE(row) << row.error();
      if (!row || !row.value()) break;
      json item = json::object();
      for (int c = 0; c < query.column_count(); ++c) {
        switch (query.column_type(c)) {
          case sqlite::ColumnType::kInteger:
            item[query.column_name(c)] = query.column_int(c);
            break;
          case sqlite::ColumnType::kReal:
            item[query.column_name(c)] = query.column_double(c);
            break;
          case sqlite::ColumnType::kNull:
            item[query.column_name(c)] = nullptr;
            break;
          default:
            item[query.column_name(c)] = std::string(query.column_text(c));
        }
      }
      out.push_back(item);
    }
    return out;
  }

  json search(const std::string& query, std::optional<std::string> file_id = std::nullopt,
              std::optional<std::string> page_name = std::nullopt, size_t offset = 0, size_t limit = 1000,
              const std::string& workspace = kWorkspace) {
    auto answer = library_->search_json({workspace, query, std::move(file_id), std::move(page_name), offset, limit});
    EXPECT_TRUE(answer) << answer.error();
    return answer ? json::parse(answer.value()) : json();
  }

  // The names of a search's rows, in order.
  std::vector<std::string> found(const std::string& query) {
    std::vector<std::string> names;
    json answer = search(query);
    for (const auto& row : answer["rows"]) names.push_back(row["name"]);
    return names;
  }

  // Changes rows behind the library's back; the test opens the library again to see them.
  void change(const std::string& sql) {
    auto db = sqlite::Database::open(file(), sqlite::OpenMode::kReadWrite);
    ASSERT_TRUE(db) << db.error();
    auto done = db.value().exec(sql);
    ASSERT_TRUE(done) << done.error();
  }

  json listed(Result<std::string> answer) {
    EXPECT_TRUE(answer) << answer.error();
    return answer ? json::parse(answer.value()) : json();
  }

  std::string now_ = kFirst;

 private:
  tessary::testing::TempDir folder_;
  std::unique_ptr<Library> library_;
};

}  // namespace tessary::library::testing
