#include "library/payload_batch.h"

#include <cmath>
#include <string>
#include <unordered_map>

#include "library/store/ids.h"
#include "library/store/save.h"

namespace tessary::library {

PayloadBatch::PayloadBatch(const Payload& payload, std::string_view file_id, std::string_view workspace_id,
                           std::string_view now) {
  // Where each frame id is written last; an earlier row of the same id is replaced by it.
  std::unordered_map<std::string_view, uint32_t> last;
  last.reserve(payload.frames.size());
  for (const PayloadPage& page : payload.pages) {
    for (uint32_t position = 0; position < page.frame_total; ++position) {
      last[payload.frames[page.first_frame + position].id] = page.first_frame + position;
    }
  }
  size_t text_bytes = 0;
  for (const PayloadFrame& frame : payload.frames) text_bytes += frame.name.size() + frame.text.size() + 64;
  batch_.expect_bytes(text_bytes);
  batch_.add_file(file_id, workspace_id, payload.file_name);
  std::string page_id, tags;
  for (const PayloadPage& page : payload.pages) {
    if (page.frame_total == 0) continue;
    page_id = node_row_id(file_id, page.id);
    batch_.add_page(page_id, page.name, page.sort_order);
    for (uint32_t position = 0; position < page.frame_total; ++position) {
      const uint32_t at = page.first_frame + position;
      const PayloadFrame& frame = payload.frames[at];
      if (last[frame.id] != at) continue;
      frame_tags_json(payload, frame, tags);
      FrameRow row;
      row.file_id = file_id;
      row.page_id = page_id;
      row.node_id = frame.id;
      row.name = frame.name;
      row.text = frame.text;
      row.tags_json = tags;
      row.updated_at = now;
      row.sort_order = std::isnan(frame.sort_order) ? position : frame.sort_order;
      batch_.add_frame(row);
      payload_frame_.push_back(at);
    }
  }
}

void PayloadBatch::number_rows(const std::vector<int64_t>& rowids) {
  for (size_t i = 0; i < payload_frame_.size(); ++i) batch_.set_rowid(i, rowids[payload_frame_[i]]);
}

}  // namespace tessary::library
