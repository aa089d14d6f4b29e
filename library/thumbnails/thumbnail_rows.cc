/*
 * Reads and rewrites the thumbnail columns of the library's frames and files through SQLite. Links
 * that still need a kept file are listed and counted by one shared query, and pointing swaps such
 * a link for an address or a placeholder wherever it is shown. The two remaining readers go the
 * other way, from stored addresses back to the names of kept files. Each function prepares its own
 * statements and returns the first failure it meets.
 */
#include "library/thumbnails/thumbnail_rows.h"

#include <functional>

#include "foundation/json_text.h"
#include "library/store/ids.h"
#include "library/store/placeholder.h"

namespace tessary::library {
namespace {

// Web links, and the inline pictures that libraries of earlier versions stored in the row.
#define TESSARY_REMOTE_LINKS                                                                             \
  "SELECT thumb_path FROM figma_frames WHERE thumb_path LIKE 'http%' OR thumb_path LIKE 'data:image/%' " \
  "UNION SELECT cover_thumb_path FROM figma_files "                                                      \
  "WHERE cover_thumb_path LIKE 'http%' OR cover_thumb_path LIKE 'data:image/%'"
// UNION drops duplicates, so a link shown by five frames and one cover is one row. The LIMIT
// closes the whole compound query and so bounds frames' and covers' links together.
constexpr const char* kRemoteLinks = TESSARY_REMOTE_LINKS " LIMIT ?";
// The union sits in a subquery so that the count is of distinct links, just as the list gives
// them.
constexpr const char* kRemoteLinkCount = "SELECT COUNT(*) FROM (" TESSARY_REMOTE_LINKS ")";
#undef TESSARY_REMOTE_LINKS

}  // namespace

Result<std::vector<std::string>> remote_thumbnail_links(sqlite::Database& db, size_t limit) {
  auto select = db.prepare(kRemoteLinks);
  if (!select) return select.failure();
  select.value().bind_int(1, static_cast<int64_t>(limit));
  std::vector<std::string> links;
  while (true) {
    auto row = select.value().step();
    if (!row) return row.failure();
    if (!row.value()) break;
    links.emplace_back(select.value().column_text(0));
  }
  return links;
}

Result<size_t> remote_thumbnail_count(sqlite::Database& db) {
  auto select = db.prepare(kRemoteLinkCount);
  if (!select) return select.failure();
  auto row = select.value().step();
  if (!row) return row.failure();
  return static_cast<size_t>(row.value() ? select.value().column_int(0) : 0);
}

// A link shown by three frames and one cover gives 4 with or without an address. No transaction is
// opened here, so a failure in a later statement leaves the earlier updates to the caller's
// transaction, if it has one.
Result<size_t> point_thumbnail(sqlite::Database& db, std::string_view link, std::string_view address) {
  size_t changed = 0;
  if (address.empty()) {
    // Each frame's placeholder depends on its node id.
    auto frames = db.prepare("SELECT id, figma_node_id FROM figma_frames WHERE thumb_path = ?");
    auto update = db.prepare("UPDATE figma_frames SET thumb_path = ? WHERE id = ?");
    if (!frames || !update) return !frames ? frames.failure() : update.failure();
    frames.value().bind_text(1, link);
    // The matching rows are copied out before the first update, because changing thumb_path while
    // a query that filters on it is still stepping could disturb what that query returns.
    std::vector<std::pair<std::string, std::string>> rows;
    while (true) {
      auto row = frames.value().step();
      if (!row) return row.failure();
      if (!row.value()) break;
      rows.emplace_back(frames.value().column_text(0), frames.value().column_text(1));
    }
    for (const auto& [id, node_id] : rows) {
      std::string placeholder = placeholder_thumb(node_id);  // bound by reference: it lives to the run
      update.value().bind_text(1, placeholder);
      update.value().bind_text(2, id);
      if (auto done = update.value().run(); !done) return done.failure();
      // The statement has to be reset before it can take the next frame's values and run again.
      update.value().reset();
    }
    changed += rows.size();
  } else {
    auto update = db.prepare("UPDATE figma_frames SET thumb_path = ? WHERE thumb_path = ?");
    if (!update) return update.failure();
    update.value().bind_text(1, address);
    update.value().bind_text(2, link);
    if (auto done = update.value().run(); !done) return done.failure();
    // changes() tells of the latest statement only, so it is read before the cover update runs.
    changed += static_cast<size_t>(db.changes());
  }
  auto cover = db.prepare("UPDATE figma_files SET cover_thumb_path = ? WHERE cover_thumb_path = ?");
  if (!cover) return cover.failure();
  // A cover has no placeholder of its own: NULL stands for no cover.
  if (address.empty())
    cover.value().bind_null(1);
  else
    cover.value().bind_text(1, address);
  cover.value().bind_text(2, link);
  if (auto done = cover.value().run(); !done) return done.failure();
  changed += static_cast<size_t>(db.changes());
  return changed;
}

Result<std::unordered_set<std::string>> thumbnail_names_in_use(sqlite::Database& db) {
  // The literal prefix repeats kThumbnailAddress, so the two must change together, or pictures in
  // use would be missing from the set.
  auto select = db.prepare(
      "SELECT DISTINCT thumb_path FROM figma_frames WHERE thumb_path LIKE 'tessary://app/thumbnails/%' "
      "UNION SELECT cover_thumb_path FROM figma_files WHERE cover_thumb_path LIKE 'tessary://app/thumbnails/%'");
  if (!select) return select.failure();
  std::unordered_set<std::string> names;
  while (true) {
    auto row = select.value().step();
    if (!row) return row.failure();
    if (!row.value()) break;
    // LIKE only narrows the rows down; name_in decides, so an address with a malformed name adds
    // nothing.
    if (auto name = ThumbnailStore::name_in(select.value().column_text(0))) names.emplace(*name);
  }
  return names;
}

Result<std::string> kept_thumbnails_json(sqlite::Database& db, std::string_view file_id,
                                         const std::vector<std::pair<std::string, std::string>>& node_hashes,
                                         const std::function<bool(std::string_view)>& is_kept) {
  // Both id and hash must match, so a frame whose content changed since it was stored finds no row
  // and is left out of the answer.
  auto select = db.prepare("SELECT thumb_path FROM figma_frames WHERE id = ? AND node_hash = ?");
  if (!select) return select.failure();
  std::string out = "{";
  for (const auto& [node_id, hash] : node_hashes) {
    std::string row_id = node_row_id(file_id, node_id);  // bound by reference: it lives to the step
    select.value().bind_text(1, row_id);
    select.value().bind_text(2, hash);
    auto row = select.value().step();
    if (!row) return row.failure();
    if (row.value()) {
      std::string_view address = select.value().column_text(0);
      auto name = ThumbnailStore::name_in(address);
      if (name && is_kept(*name)) {
        // The text starts as a lone brace, so any greater length means an entry is already there
        // and a comma is due.
        if (out.size() > 1) out += ',';
        out += json_string(node_id) + ':' + json_string(address);
      }
    }
    // Reset comes after the address is written out, since the view points into the statement's
    // current row.
    select.value().reset();
  }
  return out + "}";
}

}  // namespace tessary::library
