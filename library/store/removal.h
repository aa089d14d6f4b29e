#pragma once

#include <string_view>

#include "foundation/result.h"
#include "library/change.h"
#include "platform/sqlite/sqlite.h"

namespace tessary::library {

// Each runs inside the caller's transaction and answers which frames left the library.

// A page's frames and row; when the page existed, its file is counted again and removed once it
// has no page left.
[[nodiscard]] Result<IndexScope> delete_page(sqlite::Database& db, std::string_view page_id, std::string_view now);
// A file's frames, pages and row.
[[nodiscard]] Result<IndexScope> delete_file(sqlite::Database& db, std::string_view file_id);
// Every file of the workspace with its pages and frames, and the whole search and sync history.
// The workspace row stays.
[[nodiscard]] Result<IndexScope> clear_workspace(sqlite::Database& db, std::string_view workspace_id);

}  // namespace tessary::library
