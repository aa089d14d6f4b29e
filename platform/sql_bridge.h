#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/migration.h"
#include "core/result.h"

namespace simdjson::dom {
class parser;
}

namespace tessary {

// The page's SQL bridge over SQLite: load (open + pending migrations), execute, select, batch
// and close, with `$1…$n` parameters. Answers are JSON texts. Not thread-safe: SqlService
// runs it on one thread of its own.
class SqlBridge {
 public:
  // `addresses` resolve inside `folder`; `migrations` apply to `bound_address` only.
  SqlBridge(std::filesystem::path folder, std::string bound_address, std::vector<Migration> migrations);
  ~SqlBridge();
  SqlBridge(const SqlBridge&) = delete;
  SqlBridge& operator=(const SqlBridge&) = delete;

  // One message from the page: {"op":"load"|"execute"|"select"|"batch"|"close","db":...,...}.
  Result<std::string> handle_message(std::string_view message_json);
  // The same for a message the caller hands over: a save's statements run to megabytes, and a
  // message with room for the parser's padding past its end is read where it lies, uncopied.
  Result<std::string> handle_owned_message(std::string& message_json);

  Result<std::string> load(const std::string& address);
  Result<std::string> close(const std::string& address);

  // The open connection for an address (tests use it to lower limits).
  sqlite3* connection(const std::string& address) const;

 private:
  struct ConnectionCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

  Result<std::string> run_message(std::string_view message_json, bool padded);
  Result<sqlite3*> open_connection(const std::string& address);
  Status apply_migrations(sqlite3* db);

  std::filesystem::path folder_;
  std::string bound_address_;
  std::vector<Migration> migrations_;
  std::map<std::string, Connection> connections_;
  // Kept between messages, so a big save does not allocate its working memory again.
  std::unique_ptr<simdjson::dom::parser> parser_;
};

}  // namespace tessary
