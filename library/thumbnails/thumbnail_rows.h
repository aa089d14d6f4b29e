#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/result.h"
#include "library/thumbnails/thumbnail_store.h"
#include "platform/sqlite/sqlite.h"

namespace tessary::library {

// The library's rows as they concern thumbnails: frames' `thumb_path` and files'
// `cover_thumb_path`, which hold a kept picture's address, a web link still to fetch, or (for
// frames) the placeholder gradient.

// Up to `limit` distinct thumbnails still to keep as files, frames' and covers' alike: web links
// to fetch, and data URLs that earlier versions stored in the row.
[[nodiscard]] Result<std::vector<std::string>> remote_thumbnail_links(sqlite::Database& db, size_t limit);
// How many there are in all.
[[nodiscard]] Result<size_t> remote_thumbnail_count(sqlite::Database& db);

// Points every frame and cover showing `link` at `address`; an empty address gives frames their
// placeholder and covers none. Gives how many rows changed.
[[nodiscard]] Result<size_t> point_thumbnail(sqlite::Database& db, std::string_view link, std::string_view address);

// The names of the kept pictures some frame or cover shows.
[[nodiscard]] Result<std::unordered_set<std::string>> thumbnail_names_in_use(sqlite::Database& db);

// For each node id of the file whose stored hash is the one given and whose picture is kept
// (`is_kept` says so of a name), that picture's address, as {"nodeId":"address",…}.
[[nodiscard]] Result<std::string> kept_thumbnails_json(
    sqlite::Database& db, std::string_view file_id, const std::vector<std::pair<std::string, std::string>>& node_hashes,
    const std::function<bool(std::string_view)>& is_kept);

}  // namespace tessary::library
