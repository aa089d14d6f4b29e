#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "library/index/grams.h"
#include "library/index/posting_list.h"

namespace tessary::library {

// The searched fields of one frame, folded.
struct FrameTexts {
  std::string_view name, text, tags;
};

// The posting lists of a run of frames in one segment, by gram: which of them (by their place in
// the segment) have each gram in their text, and in their labels (name and tags). Built frame by
// frame, in order; a run built apart from the index is merged into its segment's lists in one go.
class GramPostings {
 public:
  // Where a frame's grams are counted: its text, by far its longest field, and its labels apart,
  // so a piece in a frame's name does not make its whole text be read.
  static constexpr uint32_t kLabelGrams = kGrams;
  static constexpr uint32_t kAllGrams = 2 * kGrams;

  // The run's first frame is frame `first_local` of its segment.
  explicit GramPostings(uint32_t first_local = 0);

  // Adds the next frame of the run.
  void add_frame(const FrameTexts& frame);
  // Adds the next `count` frames, `frame_at(i)` giving the i-th: their grams are counted first,
  // so that each list is given its room once rather than grown frame by frame.
  template <typename FrameAt>
  void add_frames(size_t count, FrameAt frame_at) {
    std::vector<uint32_t> counts(kAllGrams, 0);
    for (size_t i = 0; i < count; ++i) count_grams(frame_at(i), counts);
    make_room(counts, count);
    for (size_t i = 0; i < count; ++i) add_frame(frame_at(i));
  }
  // Adds every frame of another run, which must start where this one ends.
  void merge(const GramPostings& later);
  void merge(GramPostings&& later);

  // The list of a gram (kLabelGrams + gram for labels); null when no frame has it.
  const PostingList* list(uint32_t gram) const {
    uint32_t at = list_of_[gram];
    return at == 0 ? nullptr : &lists_[at - 1];
  }
  uint32_t first_local() const { return first_local_; }
  uint32_t end_local() const { return end_local_; }
  // Gives back room the lists grew past; all of it when the run will not grow again.
  void trim(bool final);
  size_t held_bytes() const;

 private:
  PostingList& list_for(uint32_t gram);
  void count_grams(const FrameTexts& frame, std::vector<uint32_t>& counts);
  void make_room(const std::vector<uint32_t>& counts, size_t frames);

  uint32_t first_local_;
  uint32_t end_local_;
  std::vector<uint32_t> list_of_;  // by gram: 1 + its place in lists_, or 0
  std::vector<PostingList> lists_;
  std::vector<uint32_t> list_grams_;  // the gram of each list
  GramSet grams_;                     // scratch
};

}  // namespace tessary::library
