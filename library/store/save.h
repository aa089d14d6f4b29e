#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/result.h"
#include "library/change.h"
#include "library/payload/payload.h"
#include "platform/sqlite/sqlite.h"

namespace tessary::library {

struct SavedFile {
  std::string file_id;
  // The frames the save replaced or marked stale: the whole file, or the pages it carried
  // frames for (a partial save).
  IndexScope changed;
};

// Writes a payload's rows inside the caller's transaction: the workspace, the file, its pages
// and frames, then marks stale the file's frames (or, for a partial save, the frames of each
// page it carries frames for) that the payload no longer holds, and counts the file again.
// Every row written carries `now`. `rowids`, when given, gets each payload frame's row number.
[[nodiscard]] Result<SavedFile> write_payload(sqlite::Database& db, const Payload& payload,
                                              std::string_view workspace_id, std::string_view now,
                                              std::vector<int64_t>* rowids = nullptr);

// A frame's tags as the JSON text of a list of texts, as JSON.stringify writes it.
void frame_tags_json(const Payload& payload, const PayloadFrame& frame, std::string& out);

}  // namespace tessary::library
