#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "library/change.h"
#include "library/index/gram_postings.h"
#include "library/index/grams.h"
#include "library/index/index_batch.h"
#include "library/index/posting_list.h"

namespace tessary::library {

// The library's frames in memory for search: every active frame's searched fields, folded,
// with trigram buckets that narrow a search down, and the frames in listing order (newest save
// first, then file, page and frame order). Frames sit in segments of 65,536 slots; a slot is
// the segment's number shifted left 16 bits, plus the frame's place in it. A change leaves the
// frames it replaces as dead slots, and a segment mostly dead is packed into the open one.
// Not thread-safe: the library holds it for reading or writing around every use.
class SearchIndex {
 public:
  static constexpr uint32_t kSegmentBits = 16;
  static constexpr uint32_t kSegmentSlots = 1u << kSegmentBits;
  static constexpr uint32_t kSegmentWords = kSegmentSlots / 64;

  struct File {
    std::string id, workspace, name, folded_name;
  };
  struct Page {
    std::string id, name, folded_name;
    double sort_order = 0;
    uint32_t name_ordinal = 0;  // into page_names()
  };

  SearchIndex();
  ~SearchIndex();
  SearchIndex(const SearchIndex&) = delete;
  SearchIndex& operator=(const SearchIndex&) = delete;
  SearchIndex(SearchIndex&&) noexcept;
  SearchIndex& operator=(SearchIndex&&) noexcept;

  // The frames of `removed` leave; the batch's frames join. Keeps the listing order. A batch
  // prepared for where its frames land (see open_used) is merged cheaply; any other is
  // prepared here.
  void apply(const IndexScope& removed, IndexBatch& added);
  // How many frames the segment open for new frames holds (65,536 when there is none).
  uint32_t open_used() const;

  // A number that changes with every change of the index.
  uint64_t version() const { return version_; }
  // A new version for a change outside the index (rows it does not hold), so readers look again.
  void mark_changed() { ++version_; }
  size_t frame_count() const { return order_.size(); }
  // Words of a bit set over every slot (64 slots a word).
  size_t slot_words() const { return segments_.size() * kSegmentWords; }
  // Live slots in listing order.
  const std::vector<uint32_t>& listing() const { return order_; }
  // Whether a slot's place in the listing also orders its recency bonus (newer first) and every
  // bonus is below 0.5, so that relevance and listing place alone give the score order.
  bool recency_follows_listing() const { return recency_in_order_; }

  // Sets `out` (slot_words() words) to the live slots of files in `file_in_scope` (by ordinal).
  void live_slots(const std::vector<uint8_t>& file_in_scope, std::vector<uint64_t>& out) const;
  // Grams are kept apart for a frame's text, by far its longest field, and for its labels (name
  // and tags), so a piece in a frame's name does not make its whole text be read.
  enum class Fields { kText, kLabels };
  // out &= the slots whose fields have every gram of `piece`. Answers whether that already
  // settles where the piece occurs (true for a piece of two bytes).
  bool narrow_by_grams(std::string_view piece, Fields fields, std::vector<uint64_t>& out) const;

  // A slot's fields.
  std::string_view name(uint32_t slot) const;
  std::string_view text(uint32_t slot) const;
  std::string_view tags(uint32_t slot) const;
  // Name, text and tags joined by line breaks, which no search term holds.
  std::string_view record(uint32_t slot) const;
  // The Figma node id of a slot's frame.
  std::string_view node_id(uint32_t slot) const;
  uint64_t name_mask(uint32_t slot) const { return segment(slot).name_mask[local(slot)]; }
  uint64_t text_mask(uint32_t slot) const { return segment(slot).text_mask[local(slot)]; }
  uint64_t tags_mask(uint32_t slot) const { return segment(slot).tags_mask[local(slot)]; }
  uint32_t file_of(uint32_t slot) const { return segment(slot).file[local(slot)]; }
  uint32_t page_of(uint32_t slot) const { return segment(slot).page[local(slot)]; }
  int64_t rowid(uint32_t slot) const { return segment(slot).rowid[local(slot)]; }
  double recency(uint32_t slot) const { return stamp_recency_[segment(slot).stamp[local(slot)]]; }
  uint32_t rank(uint32_t slot) const { return segment(slot).rank[local(slot)]; }

  // A segment's per-slot fields, for passes that read every slot in order.
  struct SegmentView {
    uint32_t used = 0;  // 0 for a retired segment
    const uint32_t* file = nullptr;
    const uint32_t* page = nullptr;
    const uint32_t* name_length = nullptr;
  };
  size_t segment_count() const { return segments_.size(); }
  SegmentView segment_view(uint32_t number) const;

  const std::vector<File>& files() const { return files_; }
  const std::vector<Page>& pages() const { return pages_; }
  const std::vector<std::string>& page_names() const { return page_names_; }
  // The ordinal of a file or page row id, if the index knows it.
  bool find_file(std::string_view id, uint32_t& ordinal) const;
  size_t live_frames_of_file(std::string_view file_id) const;

  // Gives back the room every segment has grown past, as once a build is done.
  void shrink();
  // Gives back the room of the segments that grew since they last gave it back.
  void shrink_grown();

  // How many distinct save times the index holds.
  size_t stamp_count() const { return stamps_.size(); }

  // Bytes held: the folded text of live and dead frames, and everything else.
  size_t text_bytes() const;
  size_t other_bytes() const;

 private:
  struct Segment {
    std::vector<int64_t> rowid;
    std::vector<uint32_t> file, page, stamp, rank;
    std::vector<double> sort_order;
    std::vector<uint64_t> record_at;
    std::vector<uint32_t> name_length, text_length, tags_length, node_length;
    std::vector<uint64_t> name_mask, text_mask, tags_mask;
    std::vector<uint64_t> alive = std::vector<uint64_t>(kSegmentWords, 0);
    std::string arena;
    GramPostings postings;
    uint32_t used = 0;
    uint32_t living = 0;
    bool grown = false;  // took frames since it last gave back its room

    Segment();
    // Gives back all room past what it holds.
    void shrink();
    // Makes room for `frames` more frames holding `bytes` of records, growing by at least half.
    void make_room(size_t frames, size_t bytes);
    bool is_alive(uint32_t at) const { return (alive[at >> 6] >> (at & 63)) & 1; }
  };
  const Segment& segment(uint32_t slot) const { return *segments_[slot >> kSegmentBits]; }
  static uint32_t local(uint32_t slot) { return slot & (kSegmentSlots - 1); }

  uint32_t file_ordinal(const BatchFile& file);
  uint32_t page_ordinal(const BatchPage& page, bool& reordered);
  uint32_t stamp_ordinal(const std::string& stamp);
  uint32_t open_slot();
  // Appends one frame; its record is "name\ntext\ntags" followed by the node id.
  uint32_t append_frame(int64_t rowid, uint32_t file, uint32_t page, uint32_t stamp, double sort_order,
                        std::string_view record, uint32_t name_length, uint32_t text_length, uint32_t tags_length,
                        uint32_t node_length, uint64_t name_mask, uint64_t text_mask, uint64_t tags_mask);
  void kill(uint32_t slot);
  void remove(const IndexScope& scope);
  // Moves the live frames of mostly dead segments into the open one; returns the numbers of the
  // segments left empty, to be retired once the listing order no longer names their slots.
  std::vector<uint32_t> pack_sparse_segments(std::vector<uint32_t>& added);
  // Forgets the save times no live frame carries once they are most of the table.
  void drop_unused_stamps();
  bool listed_before(uint32_t a, uint32_t b) const;
  void reorder(std::vector<uint32_t>& added, bool full);

  std::vector<std::unique_ptr<Segment>> segments_;
  static constexpr uint32_t kNoOpenSegment = UINT32_MAX;
  // The open segment, too, is packed once it is mostly dead and holds this many slots.
  static constexpr uint32_t kPackOpenFrom = kSegmentSlots / 8;
  uint32_t open_segment_ = 0;
  std::vector<File> files_;
  std::unordered_map<std::string, uint32_t> file_by_id_;
  std::vector<Page> pages_;
  std::unordered_map<std::string, uint32_t> page_by_id_;
  std::vector<std::string> page_names_;
  std::unordered_map<std::string, uint32_t> page_name_ordinal_;
  std::vector<std::string> stamps_;
  std::vector<double> stamp_recency_;
  std::unordered_map<std::string, uint32_t> stamp_by_text_;
  std::vector<uint32_t> order_;
  bool recency_in_order_ = true;
  uint64_t version_ = 0;
};

}  // namespace tessary::library
