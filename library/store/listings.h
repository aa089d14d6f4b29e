#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/result.h"
#include "platform/sqlite/sqlite.h"

namespace tessary::library {

// The interface's records as JSON text, read from the library database.

// The workspace's files, most recently updated first.
[[nodiscard]] Result<std::string> files_json(sqlite::Database& db, std::string_view workspace_id);
// The workspace's pages: by file, most recently updated file first, then by sort order; each
// with its count of active frames and its file's name.
[[nodiscard]] Result<std::string> pages_json(sqlite::Database& db, std::string_view workspace_id);

// Reads frame records one after another, by row number or by frame id (active frames only), each
// with its file's and page's names.
class FrameRecords {
 public:
  enum class FrameKey { kRowid, kId };
  [[nodiscard]] static Result<FrameRecords> prepare(sqlite::Database& db, FrameKey key = FrameKey::kRowid);
  // Appends the frame's record as a JSON object, with `extra` (members written as JSON, such as
  // `"score":1`) before its closing brace; answers false when the row is gone.
  [[nodiscard]] Result<bool> append(int64_t rowid, std::string_view extra, std::string& out);
  [[nodiscard]] Result<bool> append(std::string_view frame_id, std::string_view extra, std::string& out);

 private:
  explicit FrameRecords(sqlite::Statement statement) : statement_(std::move(statement)) {}
  [[nodiscard]] Result<bool> append_row(std::string_view extra, std::string& out);
  sqlite::Statement statement_;
};

}  // namespace tessary::library
