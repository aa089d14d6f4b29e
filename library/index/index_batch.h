#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "library/change.h"
#include "library/index/gram_postings.h"

namespace tessary::library {

// What the search index keeps of frames about to join it: their searched fields folded into one
// record each ("name\ntext\ntags", then the node id, which is not searched), with their
// character masks and ordering keys. Built without touching the index, so that the index is
// held only while a batch is merged into it.
struct BatchFrame {
  int64_t rowid = 0;
  uint32_t file = 0, page = 0, stamp = 0;  // into the batch's own lists
  double sort_order = 0;
  uint32_t chunk = 0, record_at = 0;  // where the record stands: which chunk of text, and where in it
  uint32_t name_length = 0, text_length = 0, tags_length = 0, node_length = 0;
  uint64_t name_mask = 0, text_mask = 0, tags_mask = 0;
};

struct BatchFile {
  std::string id, workspace, name;
};

struct BatchPage {
  std::string id, name;
  double sort_order = 0;  // -infinity for none, so it sorts first as SQLite puts null first
};

// The grams of a run of a batch's frames, built for where they will land in the index.
struct PreparedPart {
  size_t frame_begin = 0, frame_end = 0;
  GramPostings postings;
};

class IndexBatch {
 public:
  uint32_t add_file(std::string_view id, std::string_view workspace, std::string_view name);
  uint32_t add_page(std::string_view id, std::string_view name, double sort_order);
  // Adds a frame of a file and page added before (by id). Frames of unknown files or pages are
  // not listed by the library, and are left out here too.
  void add_frame(const FrameRow& row);
  void set_rowid(size_t frame, int64_t rowid) { frames_[frame].rowid = rowid; }
  // Makes room at once for about `bytes` of records (up to a chunk's worth), so the text is not
  // copied as it grows.
  void expect_bytes(size_t bytes);

  const std::vector<BatchFile>& files() const { return files_; }
  const std::vector<BatchPage>& pages() const { return pages_; }
  const std::vector<std::string>& stamps() const { return stamps_; }
  const std::vector<BatchFrame>& frames() const { return frames_; }
  // The frame's record followed by its node id, as the index stores it.
  std::string_view stored(const BatchFrame& frame) const;
  bool empty() const { return frames_.empty(); }
  size_t text_bytes() const;
  // Lets go of the text of every frame before `frame`, once the index has taken it.
  void release_before(size_t frame);

  // Builds the frames' grams for where they will land: first in the segment open for frames,
  // which holds `open_used` of its 65,536 (all of them when there is none), then in new ones.
  // The costly part of adding frames to the index, done before the index is held.
  void prepare(uint32_t open_used);
  bool prepared_for(uint32_t open_used) const { return prepared_ && prepared_for_ == open_used; }
  std::vector<PreparedPart>& parts() { return parts_; }
  // How full the open segment is after `frames` more frames land.
  static uint32_t used_after(uint32_t open_used, size_t frames);

 private:
  void add_grams(GramPostings& postings, size_t begin, size_t end) const;

  std::vector<BatchFile> files_;
  std::vector<BatchPage> pages_;
  std::vector<std::string> stamps_;
  std::unordered_map<std::string, uint32_t> file_by_id_, page_by_id_, stamp_by_text_;
  std::vector<BatchFrame> frames_;
  // The records' text, in chunks of a few megabytes: a large batch is let go a chunk at a time
  // as the index takes its frames, and never moved as it grows.
  std::vector<std::string> chunks_;
  std::vector<size_t> chunk_ends_;  // by chunk: one past its last frame
  std::string tags_joined_;         // scratch
  std::vector<PreparedPart> parts_;
  bool prepared_ = false;
  uint32_t prepared_for_ = 0;
};

}  // namespace tessary::library
