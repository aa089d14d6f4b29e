/*
 * Answers a query without text by walking the workspace's listing in SQL, with no search index
 * needed. One pass over the sorted rows counts everything, tallies page names and keeps just the
 * row numbers that fall in the window; full records are then read for those alone. The JSON has
 * the same members in the same order as the index's window, so a reader can take either.
 */
#include "library/store/blank_search.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "foundation/json_text.h"
#include "library/store/listings.h"

namespace tessary::library {
namespace {

// The listing order of the index: newest save first, then file, page and frame order, then node
// id; SQLite puts a missing sort order first, as the index does.
constexpr char kListing[] =
    "SELECT fr.rowid, p.name FROM figma_frames fr JOIN figma_files f ON f.id = fr.file_id "
    "JOIN figma_pages p ON p.id = fr.page_id "
    "WHERE f.workspace_id = ?1 AND COALESCE(fr.status, 'active') = 'active'";
// Kept apart from the SELECT because the optional file condition has to go between WHERE and ORDER
// BY.
constexpr char kListingOrder[] =
    " ORDER BY fr.updated_at DESC, fr.file_id, p.sort_order, fr.sort_order, fr.figma_node_id";

}  // namespace

Result<std::string> blank_search_json(sqlite::Database& db, const SearchRequest& request, uint64_t version) {
  std::string sql = kListing;
  // The ?2 parameter exists only when this condition is added, so its bind below hangs on the same
  // test.
  if (request.file_id) sql += " AND fr.file_id = ?2";
  sql += kListingOrder;
  auto listing = db.prepare(sql);
  if (!listing) return listing.failure();
  listing.value().bind_text(1, request.workspace_id);
  if (request.file_id) listing.value().bind_text(2, *request.file_id);

  const size_t end = request.offset + std::min(request.limit, kMostRowsPerWindow);
  size_t total = 0, shown = 0;
  std::vector<int64_t> window;
  std::vector<std::pair<std::string, size_t>> tallies;  // page names in order of first appearance
  // Maps a page name to its place in `tallies`: the vector keeps the order, the map makes the
  // lookup quick.
  std::unordered_map<std::string, size_t> tally_of;
  while (true) {
    auto row = listing.value().step();
    if (!row) return row.failure();
    if (!row.value()) break;
    ++total;
    std::string_view name = listing.value().column_text(1);
    // The size before insertion is the place a new name will take; a known name keeps its old
    // place. Names A, B, A get places 0, 1, 0.
    auto [at, added] = tally_of.try_emplace(std::string(name), tallies.size());
    if (added) tallies.emplace_back(name, 0);
    ++tallies[at->second].second;
    // Tallying comes before this test, so the total and the page tabs cover the whole listing
    // while `shown` counts the chosen tab alone.
    if (request.page_name && name != *request.page_name) continue;
    // The walk goes on after the window is full, since the counts need the remaining rows. With
    // offset 60 and limit 60, matches 60 to 119 are kept.
    if (shown >= request.offset && shown < end) window.push_back(listing.value().column_int(0));
    ++shown;
  }

  std::string out = "{\"query\":";
  append_json_string(out, request.query);
  out += ",\"total\":" + std::to_string(total) + ",\"pages\":[";
  for (size_t i = 0; i < tallies.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += "{\"name\":";
    append_json_string(out, tallies[i].first);
    out += ",\"count\":" + std::to_string(tallies[i].second) + "}";
  }
  out += "],\"shown\":" + std::to_string(shown);
  out += ",\"offset\":" + std::to_string(request.offset);
  out += ",\"version\":" + std::to_string(version);
  out += ",\"rows\":[";
  auto records = FrameRecords::prepare(db);
  if (!records) return records.failure();
  bool first = true;
  for (int64_t rowid : window) {
    size_t before = out.size();
    if (!first) out.push_back(',');
    auto appended = records.value().append(rowid, "\"score\":1,\"matchedFields\":[\"recent\"]", out);
    if (!appended) return appended.failure();
    if (!appended.value()) {
      // Takes back the comma as well, and `first` stays as it was, so the list remains valid JSON.
      out.resize(before);
      continue;
    }
    first = false;
  }
  out += "]}";
  return out;
}

}  // namespace tessary::library
