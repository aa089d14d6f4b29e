/*
 * Reads and writes single texts by key in library_state, a table that migrate must have made
 * first.
 */
#include "library/store/state.h"

namespace tessary::library {

Result<std::optional<std::string>> read_state(sqlite::Database& db, std::string_view key) {
  auto statement = db.prepare("SELECT value FROM library_state WHERE key = ?1");
  if (!statement) return statement.failure();
  statement.value().bind_text(1, key);
  auto row = statement.value().step();
  if (!row) return row.failure();
  if (!row.value()) return std::optional<std::string>();
  return std::optional<std::string>(std::string(statement.value().column_text(0)));
}

// The key is the table's primary key, so OR REPLACE drops the old row instead of failing on the
// duplicate.
Status keep_state(sqlite::Database& db, std::string_view key, std::string_view value) {
  return db.run("INSERT OR REPLACE INTO library_state (key, value) VALUES (?1, ?2)", {key, value});
}

}  // namespace tessary::library
