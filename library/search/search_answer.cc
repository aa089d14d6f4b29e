/*
 * Turns an ordered hit list into an answer that can be reused, then cuts JSON windows from it. The
 * page tallies are made once over the whole list, so switching tabs or scrolling leaves them
 * unchanged. A window is filtered by page name, clipped by offset and limit, and its records come
 * from the caller's row writer. Hits carry slots and page ordinals instead of text, so the index
 * passed in must still give these the meaning they had when the hits were made.
 */
#include "library/search/search_answer.h"

#include <algorithm>

#include "foundation/json_text.h"

namespace tessary::library {

SearchAnswer answer_of(const SearchIndex& index, std::vector<SearchHit> hits) {
  SearchAnswer answer;
  answer.version = index.version();
  answer.hits = std::move(hits);
  // Page tabs: each page name in order of first appearance, with its count.
  std::vector<uint32_t> counts(index.page_names().size(), 0);
  std::vector<uint32_t> seen;
  for (const SearchHit& hit : answer.hits) {
    // The test sees the count before the increment, so a name is listed at its first hit alone:
    // ordinals 2, 0, 2 give `seen` = {2, 0}, with counts of 2 and 1.
    if (counts[hit.page_name]++ == 0) seen.push_back(hit.page_name);
  }
  answer.pages_json = "[";
  for (uint32_t name : seen) {
    if (answer.pages_json.size() > 1) answer.pages_json.push_back(',');
    answer.pages_json += "{\"name\":";
    append_json_string(answer.pages_json, index.page_names()[name]);
    answer.pages_json += ",\"count\":" + std::to_string(counts[name]) + "}";
  }
  answer.pages_json.push_back(']');
  return answer;
}

Result<std::string> window_json(const SearchIndex& index, const SearchAnswer& answer, const SearchRequest& request,
                                const RowWriter& write_row) {
  // The page tab's list, then the window of it.
  const std::vector<SearchHit>* shown = &answer.hits;
  std::vector<SearchHit> on_page;
  if (request.page_name) {
    const auto& names = index.page_names();
    auto named = std::find(names.begin(), names.end(), *request.page_name);
    // A name the index doesn't know yields the ordinal one past the last, which no hit carries, so
    // the tab comes out empty and not as an error.
    auto ordinal = static_cast<uint32_t>(named - names.begin());
    for (const SearchHit& hit : answer.hits) {
      if (hit.page_name == ordinal) on_page.push_back(hit);
    }
    shown = &on_page;
  }
  std::string out = "{\"query\":";
  append_json_string(out, request.query);
  out += ",\"total\":" + std::to_string(answer.hits.size());
  out += ",\"pages\":" + answer.pages_json;
  out += ",\"shown\":" + std::to_string(shown->size());
  out += ",\"offset\":" + std::to_string(request.offset);
  out += ",\"version\":" + std::to_string(index.version());
  out += ",\"rows\":[";
  // With 130 hits shown, offset 120 and limit 60, `end` is min(130, 180) = 130 and hits 120 to 129
  // are written. An offset of 200 starts the loop at `end`, giving no rows.
  size_t end = std::min(shown->size(), request.offset + std::min(request.limit, kMostRowsPerWindow));
  bool first = true;
  std::string extra;
  for (size_t i = std::min(request.offset, end); i < end; ++i) {
    const SearchHit& hit = (*shown)[i];
    extra = "\"score\":";
    append_json_number(extra, hit_score(index, hit));
    extra += ",\"matchedFields\":" + labels_json(hit.labels);
    // Measured ahead of the comma, so dropping a missing row drops its separator too.
    size_t before = out.size();
    if (!first) out.push_back(',');
    auto appended = write_row(index.rowid(hit.slot), extra, out);
    if (!appended) return appended.failure();
    if (!appended.value()) {
      out.resize(before);  // gone from the database; cannot happen while the index is held
      continue;
    }
    first = false;
  }
  out += "]}";
  return out;
}

}  // namespace tessary::library
