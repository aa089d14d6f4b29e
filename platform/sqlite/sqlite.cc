/*
 * Wraps SQLite's C handles in move-only owners and turns its result codes into Error values.
 * Database opens the connection and prepares statements; a Statement is then bound, stepped, read
 * column by column, and reset before it is used again. Failed steps, opens and commits pass
 * through failure(), which reads the connection's last error, so it has to be called before
 * another SQLite call on that connection replaces it. A failed bind is remembered and surfaces at
 * the next step. Transaction holds a plain pointer to its Database, which must stay where it is
 * until the transaction ends.
 */
#include "platform/sqlite/sqlite.h"

#include <sqlite3.h>

#include <cerrno>

namespace tessary::sqlite {

namespace {

// Whether the connection's last failure was a write the file system had no room for: SQLite's
// own "full", or an I/O error for want of space, quota or allowed file size.
bool out_of_room(sqlite3* db) {
  // The low byte is the primary code: SQLITE_IOERR_WRITE is 778, and 778 & 0xff gives 10,
  // SQLITE_IOERR.
  int code = sqlite3_extended_errcode(db) & 0xff;
  if (code == SQLITE_FULL) return true;
  // An I/O error alone does not tell why the write failed; the errno kept by SQLite separates lack
  // of space from, say, a failing device.
  int error = sqlite3_system_errno(db);
  return code == SQLITE_IOERR && (error == ENOSPC || error == EFBIG || error == EDQUOT);
}

}  // namespace

Error failure(sqlite3* db, std::string_view context) {
  std::string text(context);
  if (!text.empty()) text += ": ";
  // A null db is what sqlite3_open_v2 leaves when it cannot allocate even the handle, so there is
  // no message to ask for.
  text += db == nullptr ? "out of memory" : out_of_room(db) ? kOutOfRoom : sqlite3_errmsg(db);
  ErrorKind kind = ErrorKind::kInternal;
  if (db != nullptr && out_of_room(db)) {
    kind = ErrorKind::kOutOfRoom;
  } else if (db != nullptr) {
    // Masked because extended codes are switched on in open: 267 (SQLITE_CORRUPT_VTAB) becomes 11,
    // SQLITE_CORRUPT.
    int code = sqlite3_errcode(db) & 0xff;
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) kind = ErrorKind::kDamaged;
  }
  return fail(kind, std::move(text));
}

void Statement::Finalizer::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

// Keeps the first failure, so a later bind that succeeds does not hide it; reset() clears it.
void Statement::note_bind(int rc) {
  if (rc != SQLITE_OK && bind_error_ == 0) bind_error_ = rc;
}

void Statement::bind_text(int index, std::string_view text) {
  // A null pointer would bind NULL; empty text stays text.
  note_bind(sqlite3_bind_text64(statement_.get(), index, text.empty() ? "" : text.data(), text.size(), SQLITE_STATIC,
                                SQLITE_UTF8));
}

void Statement::bind_blob(int index, std::string_view bytes) {
  note_bind(
      sqlite3_bind_blob64(statement_.get(), index, bytes.empty() ? "" : bytes.data(), bytes.size(), SQLITE_STATIC));
}

void Statement::bind_int(int index, int64_t value) { note_bind(sqlite3_bind_int64(statement_.get(), index, value)); }

void Statement::bind_double(int index, double value) { note_bind(sqlite3_bind_double(statement_.get(), index, value)); }

void Statement::bind_null(int index) { note_bind(sqlite3_bind_null(statement_.get(), index)); }

Result<bool> Statement::step() {
  // The statement is not run at all after a failed bind, since the parameter would still hold its
  // earlier value or NULL.
  if (bind_error_ != 0) return fail(std::string("binding a value: ") + sqlite3_errstr(bind_error_));
  int rc = sqlite3_step(statement_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return failure(db_, "");
}

Status Statement::run() {
  while (true) {
    auto more = step();
    if (!more) return more.failure();
    if (!more.value()) return ok_status();
  }
}

// The result of sqlite3_reset is dropped because it repeats the error of the last step, which
// step() has already returned. Clearing the bindings also lets go of the caller's text and blobs,
// which were bound without a copy.
void Statement::reset() {
  sqlite3_reset(statement_.get());
  sqlite3_clear_bindings(statement_.get());
  bind_error_ = 0;
}

int Statement::column_count() const { return sqlite3_column_count(statement_.get()); }

std::string Statement::column_name(int index) const {
  const char* name = sqlite3_column_name(statement_.get(), index);
  return name != nullptr ? name : "";
}

ColumnType Statement::column_type(int index) const {
  switch (sqlite3_column_type(statement_.get(), index)) {
    case SQLITE_INTEGER:
      return ColumnType::kInteger;
    case SQLITE_FLOAT:
      return ColumnType::kReal;
    case SQLITE_TEXT:
      return ColumnType::kText;
    case SQLITE_BLOB:
      return ColumnType::kBlob;
    default:
      return ColumnType::kNull;
  }
}

int64_t Statement::column_int(int index) const { return sqlite3_column_int64(statement_.get(), index); }

double Statement::column_double(int index) const { return sqlite3_column_double(statement_.get(), index); }

std::string_view Statement::column_text(int index) const {
  // The order matters: sqlite3_column_text may convert the value to UTF-8, and
  // sqlite3_column_bytes then gives the length of that converted form.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), index));
  if (text == nullptr) return {};
  return {text, static_cast<size_t>(sqlite3_column_bytes(statement_.get(), index))};
}

std::string_view Statement::column_blob(int index) const {
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_.get(), index));
  // SQLite returns a null pointer for a zero-length blob as well as for NULL; column_type() tells
  // them apart.
  if (bytes == nullptr) return {};
  return {bytes, static_cast<size_t>(sqlite3_column_bytes(statement_.get(), index))};
}

// With statements still open, sqlite3_close_v2 puts off the real close until the last of them is
// finalized.
void Database::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

Result<Database> Database::open(const std::filesystem::path& file, OpenMode mode) {
  int flags = mode == OpenMode::kReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  sqlite3* raw = nullptr;
  // SQLITE_OPEN_NOMUTEX leaves the connection without a lock of its own, so two threads must not
  // use it at the same time.
  int rc = sqlite3_open_v2(file.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  Database db;
  // Owned before rc is checked, because a failed open usually still yields a handle that must be
  // closed. The error is built from it before db goes out of scope.
  db.db_.reset(raw);
  if (rc != SQLITE_OK) return failure(raw, "opening " + file.string());
  sqlite3_extended_result_codes(raw, 1);
  return db;
}

Status Database::exec(std::string_view sql) {
  // sqlite3_exec needs a terminating zero, which a string_view does not promise.
  std::string text(sql);
  if (sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return failure(db_.get(), "");
  return ok_status();
}

Status Database::run(std::string_view sql, std::initializer_list<std::string_view> texts) {
  auto statement = prepare(sql);
  if (!statement) return statement.failure();
  int index = 1;
  // Binding without a copy works here because the texts outlive the statement, which is finalized
  // when this method returns.
  for (std::string_view text : texts) statement.value().bind_text(index++, text);
  return statement.value().run();
}

Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  // The length is passed, so sql needs no terminating zero. Just the first statement in it is
  // compiled; the rest is ignored.
  if (sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
    return failure(db_.get(), "");
  }
  return Statement(db_.get(), raw);
}

int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_.get()); }

int64_t Database::changes() const { return sqlite3_changes64(db_.get()); }

void Database::take_over_checkpoints() {
  // The count lives on the heap so that the pointer given to the hook stays valid when the
  // Database is moved.
  wal_pages_ = std::make_unique<int>(0);
  // A hook of one's own replaces SQLite's automatic checkpoint.
  sqlite3_wal_hook(
      db_.get(),
      [](void* pages, sqlite3*, const char*, int count) {
        *static_cast<int*>(pages) = count;
        // Any other code would be reported as an error of the statement that committed.
        return SQLITE_OK;
      },
      wal_pages_.get());
}

Status Database::checkpoint() {
  int log = 0, done = 0;
  if (sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &done) != SQLITE_OK) {
    return failure(db_.get(), "checkpoint");
  }
  // What remains to be folded in: with 120 frames in the log and 100 done, wal_pages() gives 20
  // until the next commit sets it again.
  if (wal_pages_) *wal_pages_ = log - done;
  return ok_status();
}

bool Database::in_transaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }

Result<Transaction> Transaction::begin(Database& db) {
  // IMMEDIATE takes the write lock now, so a busy database fails here and not at the first write
  // halfway through.
  if (auto begun = db.exec("BEGIN IMMEDIATE"); !begun) return begun.failure();
  return Transaction(&db);
}

Transaction::~Transaction() {
  // The check is needed because SQLite rolls back by itself after some errors, and a second
  // ROLLBACK would fail.
  if (db_ != nullptr && db_->in_transaction()) (void)db_->exec("ROLLBACK");
}

Status Transaction::commit() {
  Database* db = db_;
  // Cleared first, so the destructor has nothing left to do whatever COMMIT gives. For the same
  // reason commit() may be called once per transaction.
  db_ = nullptr;
  if (auto done = db->exec("COMMIT"); !done) {
    // A COMMIT refused as busy leaves the transaction open. The error in done was built before
    // this rollback, so it still describes the COMMIT.
    if (db->in_transaction()) (void)db->exec("ROLLBACK");
    return done;
  }
  return ok_status();
}

}  // namespace tessary::sqlite
