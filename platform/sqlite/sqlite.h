#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tessary::sqlite {

// A thin owner of SQLite's handles, so that no product code includes sqlite3.h. Every failure
// comes back as an Error: the context, then SQLite's own message; a full disk is kOutOfRoom and
// a damaged file kDamaged.

enum class ColumnType { kInteger, kReal, kText, kBlob, kNull };

class Statement {
 public:
  Statement() = default;
  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) noexcept = default;

  // Values bound to `?N` (1-based). Text is not copied: it must stay alive until the statement
  // has been stepped and reset. A bind that fails is reported by the next step.
  void bind_text(int index, std::string_view text);
  void bind_blob(int index, std::string_view bytes);  // not copied either
  void bind_int(int index, int64_t value);
  void bind_double(int index, double value);
  void bind_null(int index);

  // One step: true while a row is there, false once done.
  [[nodiscard]] Result<bool> step();
  // Steps to the end, for statements that give no rows.
  [[nodiscard]] Status run();
  // Ready for the next binds and steps; bindings are cleared.
  void reset();

  [[nodiscard]] int column_count() const;
  [[nodiscard]] std::string column_name(int index) const;
  [[nodiscard]] ColumnType column_type(int index) const;
  [[nodiscard]] int64_t column_int(int index) const;
  [[nodiscard]] double column_double(int index) const;
  // The column's text; empty for null. Valid until the next step or reset.
  [[nodiscard]] std::string_view column_text(int index) const;
  // The column's bytes as stored; empty for null. Valid until the next step or reset.
  [[nodiscard]] std::string_view column_blob(int index) const;

 private:
  friend class Database;
  struct Finalizer {
    void operator()(sqlite3_stmt* statement) const;
  };
  Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
  void note_bind(int rc);

  sqlite3* db_ = nullptr;
  std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
  int bind_error_ = 0;  // the first failed bind since the last reset
};

enum class OpenMode { kReadWrite, kReadOnly };

// How a failure reads when the file system had no room for a write (SQLite's own words for it).
inline constexpr char kOutOfRoom[] = "database or disk is full";

class Database {
 public:
  Database() = default;
  Database(Database&&) noexcept = default;
  Database& operator=(Database&&) noexcept = default;

  // Opens (creating it in kReadWrite mode) the database file.
  [[nodiscard]] static Result<Database> open(const std::filesystem::path& file, OpenMode mode);

  // Runs one or more statements that give no rows.
  [[nodiscard]] Status exec(std::string_view sql);
  [[nodiscard]] Result<Statement> prepare(std::string_view sql);
  // Runs one statement that gives no rows, with texts bound to ?1, ?2… in order.
  [[nodiscard]] Status run(std::string_view sql, std::initializer_list<std::string_view> texts);

  [[nodiscard]] int64_t last_insert_rowid() const;
  // How many rows the last finished INSERT, UPDATE or DELETE changed.
  [[nodiscard]] int64_t changes() const;

  // Stops SQLite from folding the write-ahead log into the file as part of a commit; the owner
  // calls checkpoint() when it suits. wal_pages() is the log's length after the last commit.
  void take_over_checkpoints();
  [[nodiscard]] int wal_pages() const { return wal_pages_ ? *wal_pages_ : 0; }
  // Folds what it can of the log into the file without waiting for readers.
  [[nodiscard]] Status checkpoint();

  [[nodiscard]] bool in_transaction() const;

  sqlite3* handle() const { return db_.get(); }

 private:
  struct Closer {
    void operator()(sqlite3* db) const;
  };
  std::unique_ptr<sqlite3, Closer> db_;
  std::unique_ptr<int> wal_pages_;  // where the log hook writes, once checkpoints are taken over
};

// BEGIN IMMEDIATE now; ROLLBACK when it goes out of scope without a commit.
class Transaction {
 public:
  [[nodiscard]] static Result<Transaction> begin(Database& db);
  Transaction(Transaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  [[nodiscard]] Status commit();

 private:
  explicit Transaction(Database* db) : db_(db) {}
  Database* db_;
};

// SQLite's message for a connection's last failure, after `context` and ": ".
[[nodiscard]] Error failure(sqlite3* db, std::string_view context);

}  // namespace tessary::sqlite
