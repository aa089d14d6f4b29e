#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the store tells the index: which frames a change of the library touched, and a frame as
// the database holds it.
namespace tessary::library {

// Which frames a change of the library takes out of the index.
struct IndexScope {
  enum class Kind { kNothing, kFile, kPages, kWorkspace };
  Kind kind = Kind::kNothing;
  std::string id;                     // the file's or the workspace's
  std::vector<std::string> page_ids;  // for kPages
};

// A frame as the library database holds it, for the search index.
struct FrameRow {
  int64_t rowid = 0;
  std::string_view file_id, page_id, node_id;
  std::string_view name, text, tags_json, updated_at;
  double sort_order = 0;
};

// The tags of a stored frame, from their JSON text. Text that is not a JSON list gives no tags;
// a tag that is not text reads as JavaScript's String() of it would.
[[nodiscard]] std::vector<std::string> stored_tags(std::string_view tags_json);
// The same tags joined by one blank, as search reads them.
void join_stored_tags(std::string_view tags_json, std::string& out);

}  // namespace tessary::library
