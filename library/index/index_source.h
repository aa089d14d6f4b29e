#pragma once

#include <cstddef>
#include <functional>

#include "foundation/result.h"
#include "library/index/index_batch.h"
#include "library/index/search_index.h"
#include "platform/sqlite/sqlite.h"

namespace tessary::library {

// What the index must hold of a scope now: its file, the file's pages (or only the scope's), and
// their active frames, read from the database into `batch`. A workspace scope adds nothing.
[[nodiscard]] Status read_scope(sqlite::Database& db, const IndexScope& scope, IndexBatch& batch);

// How many frames of a file the index holds when it is up to date.
[[nodiscard]] Result<size_t> count_file_frames(sqlite::Database& db, std::string_view file_id);

// Every active frame of the library, in batches of up to `batch_frames` handed to `take`.
[[nodiscard]] Status read_library(sqlite::Database& db, size_t batch_frames,
                                  const std::function<void(IndexBatch&&)>& take);

}  // namespace tessary::library
