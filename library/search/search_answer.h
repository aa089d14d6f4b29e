#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/result.h"
#include "library/index/search_index.h"
#include "library/search/frame_search.h"
#include "library/search_request.h"

namespace tessary::library {

// A search's ordered results, with the page tallies of its list, for the index version it was
// made from. Windows of the same search are cut from it.
struct SearchAnswer {
  uint64_t version = 0;
  std::vector<SearchHit> hits;
  std::string pages_json;  // [{"name":…,"count":…}], in order of first appearance
};

// The answer to a search over the index as it is now, with its page tallies.
[[nodiscard]] SearchAnswer answer_of(const SearchIndex& index, std::vector<SearchHit> hits);

// Appends a frame's record, with `extra` members before its closing brace; false when the row is gone.
using RowWriter = std::function<Result<bool>(int64_t rowid, std::string_view extra, std::string& out)>;

// One window of the answer as JSON: {"query","total","pages","shown","offset","version","rows"},
// its rows those of the request's page tab when it names one.
[[nodiscard]] Result<std::string> window_json(const SearchIndex& index, const SearchAnswer& answer,
                                              const SearchRequest& request, const RowWriter& write_row);

}  // namespace tessary::library
