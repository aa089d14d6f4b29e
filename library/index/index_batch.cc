/*
 * Gathers frames into a batch that the search index can take over later. Files and pages must be
 * added first; add_frame looks them up by id, folds the frame's fields into one record at the end
 * of the current text chunk, and notes its lengths and masks. prepare comes after the last frame:
 * it cuts the batch where segments fill up and builds the postings of each part, reading the
 * records back through stored. Once release_before lets a chunk go, its records can no longer be
 * read.
 */
#include "library/index/index_batch.h"

#include <algorithm>
#include <cmath>
#include <future>

#include "foundation/big_buffer.h"
#include "library/index/grams.h"
#include "library/index/text_fold.h"

namespace tessary::library {
namespace {

// Runs of frames at least this long have their grams built on two threads.
constexpr size_t kSplitFrames = 2048;
// About how much text a chunk of a batch holds.
constexpr size_t kChunkBytes = 8u << 20;

// Gives a key's number, handing out the next one if the key is new. Callers pass their list's size
// as next, so a result equal to that size means an entry must be appended.
uint32_t intern(std::unordered_map<std::string, uint32_t>& map, std::string_view key, size_t next) {
  auto [it, added] = map.try_emplace(std::string(key), static_cast<uint32_t>(next));
  (void)added;
  return it->second;
}

}  // namespace

uint32_t IndexBatch::add_file(std::string_view id, std::string_view workspace, std::string_view name) {
  uint32_t at = intern(file_by_id_, id, files_.size());
  if (at == files_.size()) files_.push_back({std::string(id), {}, {}});
  files_[at].workspace = workspace;
  files_[at].name = name;
  return at;
}

uint32_t IndexBatch::add_page(std::string_view id, std::string_view name, double sort_order) {
  uint32_t at = intern(page_by_id_, id, pages_.size());
  if (at == pages_.size()) pages_.push_back({std::string(id), {}, 0});
  pages_[at].name = name;
  // NaN compares false with everything, itself included, so it could not be ordered.
  pages_[at].sort_order = std::isnan(sort_order) ? -INFINITY : sort_order;
  return at;
}

void IndexBatch::expect_bytes(size_t bytes) {
  if (chunks_.empty()) {
    chunks_.emplace_back();
    chunk_ends_.push_back(0);
  }
  make_room(chunks_.back(), std::min(bytes, kChunkBytes));
}

size_t IndexBatch::text_bytes() const {
  size_t total = 0;
  for (const auto& chunk : chunks_) total += chunk.size();
  return total;
}

void IndexBatch::release_before(size_t frame) {
  for (size_t c = 0; c < chunks_.size(); ++c) {
    // Swapping gives the memory back while the emptied chunk keeps its place, so the chunk numbers
    // held by later frames stay right.
    if (chunk_ends_[c] <= frame) std::string().swap(chunks_[c]);
  }
}

void IndexBatch::add_frame(const FrameRow& row) {
  auto file = file_by_id_.find(std::string(row.file_id));
  auto page = page_by_id_.find(std::string(row.page_id));
  if (file == file_by_id_.end() || page == page_by_id_.end()) return;
  BatchFrame frame;
  frame.rowid = row.rowid;
  frame.file = file->second;
  frame.page = page->second;
  frame.stamp = intern(stamp_by_text_, row.updated_at, stamps_.size());
  if (frame.stamp == stamps_.size()) stamps_.emplace_back(row.updated_at);
  frame.sort_order = row.sort_order;
  if (chunks_.empty() || chunks_.back().size() >= kChunkBytes) {
    chunks_.emplace_back();
    chunk_ends_.push_back(frames_.size());
    // A chunk is closed only once it holds 8 MiB, so its last record may run over; the extra
    // eighth, 1 MiB, is room for that.
    make_room(chunks_.back(), kChunkBytes + kChunkBytes / 8);
  }
  std::string& text = chunks_.back();
  frame.chunk = static_cast<uint32_t>(chunks_.size() - 1);
  frame.record_at = static_cast<uint32_t>(text.size());
  frame.name_length = static_cast<uint32_t>(fold_text_into(text, row.name));
  text.push_back('\n');
  frame.text_length = static_cast<uint32_t>(fold_text_into(text, row.text));
  text.push_back('\n');
  join_stored_tags(row.tags_json, tags_joined_);
  frame.tags_length = static_cast<uint32_t>(fold_text_into(text, tags_joined_));
  frame.node_length = static_cast<uint32_t>(row.node_id.size());
  text.append(row.node_id);
  // stored needs the lengths, chunk and start set above. For name ab, text cde and tags f, the
  // text stands at 3 and the tags at 2 + 3 + 2 = 7.
  std::string_view record = stored(frame);
  frame.name_mask = character_mask(record.substr(0, frame.name_length));
  frame.text_mask = character_mask(record.substr(frame.name_length + 1, frame.text_length));
  frame.tags_mask = character_mask(record.substr(frame.name_length + frame.text_length + 2, frame.tags_length));
  frames_.push_back(frame);
  chunk_ends_.back() = frames_.size();
}

// With 65,000 slots used, 1,000 more frames fill the last 536 and leave 464 used in a new segment.
// A segment filled exactly is reported as full, not as 0.
uint32_t IndexBatch::used_after(uint32_t open_used, size_t frames) {
  size_t used = open_used;
  for (size_t left = frames; left > 0;) {
    if (used == PostingList::kSlots) used = 0;
    size_t taken = std::min<size_t>(left, PostingList::kSlots - used);
    used += taken;
    left -= taken;
  }
  return static_cast<uint32_t>(used);
}

void IndexBatch::add_grams(GramPostings& postings, size_t begin, size_t end) const {
  postings.add_frames(end - begin, [&](size_t i) {
    const BatchFrame& frame = frames_[begin + i];
    std::string_view record = stored(frame);
    return FrameTexts{record.substr(0, frame.name_length), record.substr(frame.name_length + 1, frame.text_length),
                      record.substr(frame.name_length + frame.text_length + 2, frame.tags_length)};
  });
}

void IndexBatch::prepare(uint32_t open_used) {
  parts_.clear();
  size_t used = open_used;
  for (size_t begin = 0; begin < frames_.size();) {
    if (used == PostingList::kSlots) used = 0;
    // With 60,000 slots used and 10,000 frames, the first part takes 5,536 of them and the second
    // the other 4,464, starting at slot 0.
    size_t end = std::min(frames_.size(), begin + (PostingList::kSlots - used));
    PreparedPart& part = parts_.emplace_back(PreparedPart{begin, end, GramPostings(static_cast<uint32_t>(used))});
    // A long run is built in two halves, the later one on a second thread, then joined.
    size_t middle = end - begin >= kSplitFrames ? begin + (end - begin) / 2 : end;
    std::future<GramPostings> later;
    if (middle < end) {
      // The later half starts at the slot right after the earlier half, as merge requires. Both
      // threads only read the batch, and each fills postings of its own.
      later = std::async(std::launch::async, [this, middle, end, first = used + (middle - begin)] {
        GramPostings postings(static_cast<uint32_t>(first));
        add_grams(postings, middle, end);
        postings.trim(true);
        return postings;
      });
    }
    add_grams(part.postings, begin, middle);
    if (later.valid()) part.postings.merge(later.get());
    part.postings.trim(true);
    used += end - begin;
    begin = end;
  }
  prepared_ = true;
  prepared_for_ = open_used;
}

std::string_view IndexBatch::stored(const BatchFrame& frame) const {
  return std::string_view(chunks_[frame.chunk])
      .substr(frame.record_at, frame.name_length + frame.text_length + frame.tags_length + 2 + frame.node_length);
}

}  // namespace tessary::library
