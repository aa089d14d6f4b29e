#include "library/library_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/sqlite/sqlite.h"
#include "tests/support/temp_dir.h"

namespace tessary::library {
namespace {

using nlohmann::json;

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

constexpr char kStamp[] = "2026-12-16T08:00:00.000Z";

TEST(LibraryFile, AGoodFileOpens) {
  tessary::testing::TempDir folder;
  auto opened = open_library_file(folder.path() / "tessary-desktop.db", kStamp);
  ASSERT_TRUE(opened.library) << opened.problem.message;
  EXPECT_EQ(library_state_json(opened.library.get(), opened.problem), R"({"state":"open"})");
}

// A file that is not a database, or whose pages are broken, is put aside whole and never deleted.
TEST(LibraryFile, ADamagedFileIsKeptAsideUnderADatedNameWithItsLog) {
  tessary::testing::TempDir folder;
  const auto file = folder.path() / "tessary-desktop.db";
  const std::string garbage = "this was a library once\n" + std::string(5000, '\x7f');
  for (int time = 1; time <= 2; ++time) {
    write(file, garbage);
    write(file.string() + "-wal", "log bytes");
    auto opened = open_library_file(file, kStamp);
    ASSERT_FALSE(opened.library);
    EXPECT_EQ(opened.problem.kind, LibraryProblem::Kind::kDamaged);
    const std::string name = time == 1 ? "tessary-desktop.damaged-2026-12-16T08-00-00.000Z.db"
                                       : "tessary-desktop.damaged-2026-12-16T08-00-00.000Z-2.db";
    EXPECT_EQ(opened.problem.kept_as, folder.path() / name);
    EXPECT_EQ(read(opened.problem.kept_as), garbage);
    EXPECT_EQ(read(opened.problem.kept_as.string() + "-wal"), "log bytes");
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));
    json state = json::parse(library_state_json(nullptr, opened.problem));
    EXPECT_EQ(state["state"], "damaged");
    EXPECT_EQ(state["keptAs"], opened.problem.kept_as.string());
    EXPECT_NE(state["message"].get<std::string>().find(opened.problem.kept_as.string()), std::string::npos);
  }
  // A fresh library then opens where the damaged one was.
  EXPECT_TRUE(open_library_file(file, kStamp).library);
}

// A real database whose schema page is broken: SQLite opens it and finds it malformed.
TEST(LibraryFile, ALibraryWithBrokenPagesIsKeptAsideToo) {
  tessary::testing::TempDir folder;
  const auto file = folder.path() / "tessary-desktop.db";
  {
    auto opened = open_library_file(file, kStamp);
    ASSERT_TRUE(opened.library);
  }
  {
    auto db = sqlite::Database::open(file, sqlite::OpenMode::kReadWrite);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db.value().exec("PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode = DELETE"));
  }
  std::string bytes = read(file);
  ASSERT_GT(bytes.size(), 4096u);
  for (size_t i = 100; i < 4096; ++i) bytes[i] = static_cast<char>(0xff);  // the schema's own page, after the header
  write(file, bytes);
  auto opened = open_library_file(file, kStamp);
  ASSERT_FALSE(opened.library);
  EXPECT_EQ(opened.problem.kind, LibraryProblem::Kind::kDamaged) << opened.problem.message;
  EXPECT_EQ(read(opened.problem.kept_as), bytes);
}

TEST(LibraryFile, AFileFromANewerVersionIsRefusedAndLeftAsItIs) {
  tessary::testing::TempDir folder;
  const auto file = folder.path() / "tessary-desktop.db";
  ASSERT_TRUE(open_library_file(file, kStamp).library);
  {
    auto db = sqlite::Database::open(file, sqlite::OpenMode::kReadWrite);
    ASSERT_TRUE(db);
    ASSERT_TRUE(
        db.value().exec("INSERT INTO _tessary_migrations (version, description, kind, applied_at) "
                        "VALUES (999, 'from the future', 'up', '2030-01-01')"));
    ASSERT_TRUE(db.value().exec("PRAGMA wal_checkpoint(TRUNCATE)"));
  }
  const std::string before = read(file);
  auto opened = open_library_file(file, kStamp);
  ASSERT_FALSE(opened.library);
  EXPECT_EQ(opened.problem.kind, LibraryProblem::Kind::kNewer);
  EXPECT_TRUE(opened.problem.kept_as.empty());
  EXPECT_EQ(read(file), before);
  json state = json::parse(library_state_json(nullptr, opened.problem));
  EXPECT_EQ(state["state"], "newer");
  EXPECT_NE(state["message"].get<std::string>().find("newer version of Tessary"), std::string::npos);
  EXPECT_FALSE(state.contains("keptAs"));
}

// A newer version that stopped before merging its write-ahead log leaves the log beside the file;
// refusing it must not merge the log in either.
TEST(LibraryFile, AFileFromANewerVersionWithItsLogStillBesideItIsLeftAsItIs) {
  tessary::testing::TempDir made, arrived;
  const auto file = made.path() / "tessary-desktop.db";
  const auto copy = arrived.path() / "tessary-desktop.db";
  ASSERT_TRUE(open_library_file(file, kStamp).library);
  {
    auto db = sqlite::Database::open(file, sqlite::OpenMode::kReadWrite);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db.value().exec("PRAGMA journal_mode = WAL"));
    ASSERT_TRUE(
        db.value().exec("INSERT INTO _tessary_migrations (version, description, kind, applied_at) "
                        "VALUES (999, 'from the future', 'up', '2030-01-01')"));
    // Copied while the writer still holds the log: the step is in the log only.
    std::filesystem::copy_file(file, copy);
    std::filesystem::copy_file(file.string() + "-wal", copy.string() + "-wal");
  }
  const std::string before = read(copy), log_before = read(copy.string() + "-wal");
  ASSERT_FALSE(log_before.empty());
  auto opened = open_library_file(copy, kStamp);
  ASSERT_FALSE(opened.library);
  EXPECT_EQ(opened.problem.kind, LibraryProblem::Kind::kNewer);
  EXPECT_EQ(read(copy), before);
  EXPECT_EQ(read(copy.string() + "-wal"), log_before);
}

}  // namespace
}  // namespace tessary::library
