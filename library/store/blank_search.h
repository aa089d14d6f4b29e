#pragma once

#include <cstdint>
#include <string>

#include "foundation/result.h"
#include "library/search_request.h"
#include "platform/sqlite/sqlite.h"

namespace tessary::library {

// A blank query's answer read straight from the database, for the first screen while the search
// index is still being built: every active frame of the workspace (or of one file) in listing
// order, newest save first, each scored 1 as recent, with the total and page tallies the index
// gives. `version` is written as the answer's version.
[[nodiscard]] Result<std::string> blank_search_json(sqlite::Database& db, const SearchRequest& request,
                                                    uint64_t version);

}  // namespace tessary::library
