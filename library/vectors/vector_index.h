#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "library/change.h"
#include "library/store/vectors.h"

namespace tessary::library {

// How a frame answers a search by meaning: its score (higher is nearer) and how near its
// picture alone is.
struct VectorHit {
  uint32_t slot = 0;
  float score = 0;
  float picture = 0;
};

// Which frames a search by meaning may give.
struct VectorScope {
  std::string workspace_id;
  std::optional<std::string> file_id;
  const std::vector<uint64_t>* leave_out = nullptr;  // node_row_hash of the frames already shown, sorted
};

// The frames' vectors of one model in memory, about 1 KB a frame: the picture's vector as 8-bit
// values and the text's, projected to kTextDimensions by a fixed random ±1 matrix (which keeps
// their angles nearly as they are) and stored as 8-bit values too. Not thread-safe.
class VectorIndex {
 public:
  static constexpr size_t kTextDimensions = 244;
  // A query's picture must come at least this near (cosine) for a frame to be related; a frame
  // without a picture vector only by a text this near. Calibrated on the evaluation set
  // (tests/meaning/eval): no unrelated query reaches them, every real one does.
  static constexpr float kRelatedPicture = 0.05f;
  static constexpr float kRelatedText = 0.85f;
  // A picture searched for must come this near to a frame's.
  static constexpr float kLikePicture = 0.55f;
  // How much a query's nearness to the picture weighs against its nearness to the text: cosines
  // across the two kinds run about a tenth of those within one.
  static constexpr float kPictureWeight = 12.0f;
  // From this many frames a search's pass is split between two threads.
  static constexpr uint32_t kSplitFrom = 50'000;

  // `split_from` moves the two-thread pass (tests).
  explicit VectorIndex(size_t dimensions = 768, uint32_t split_from = kSplitFrom);

  // Adds the frame, or replaces what it held.
  void put(const StoredFrameVectors& frame);
  // Gives back the room grown past what the frames need (after a bulk load).
  void shrink();
  // Forgets the frames a change removed or replaced (a file, pages, a workspace).
  void forget(const IndexScope& changed);

  [[nodiscard]] size_t size() const { return live_; }
  // Bytes held: all of it, and the vectors with their scales alone.
  [[nodiscard]] size_t bytes() const;
  [[nodiscard]] size_t vector_bytes() const;
  [[nodiscard]] const std::string& frame_id(uint32_t slot) const { return ids_[slot]; }

  // The frames nearest a text's vector, related by the cut-offs above, best first.
  [[nodiscard]] std::vector<VectorHit> related_to_text(const float* query, const VectorScope& scope,
                                                       size_t limit) const;
  // The frames whose pictures are nearest a picture's vector.
  [[nodiscard]] std::vector<VectorHit> related_to_picture(const float* query, const VectorScope& scope,
                                                          size_t limit) const;
  // The frames nearest a frame of the index, by picture and text alike; nothing for a frame it
  // does not hold.
  [[nodiscard]] std::vector<VectorHit> like_frame(std::string_view frame_id, const VectorScope& scope,
                                                  size_t limit) const;

  // A text vector as the index keeps it: projected and made unit length again.
  [[nodiscard]] std::vector<float> project_text(const float* text) const;

 private:
  uint32_t split_from_;
  struct Place {
    uint32_t workspace = 0, file = 0, page = 0;
  };
  uint32_t ordinal(std::unordered_map<std::string, uint32_t>& table, const std::string& name);
  [[nodiscard]] bool in_scope(uint32_t slot, int64_t workspace, int64_t file) const;
  template <typename Score>
  [[nodiscard]] std::vector<VectorHit> best(const VectorScope& scope, size_t limit, Score score) const;

  size_t dimensions_;
  std::vector<float> projection_;                    // dimensions_ × kTextDimensions, ±1/√kTextDimensions
  std::vector<int8_t> pictures_;                     // dimensions_ a slot
  std::vector<int8_t> texts_;                        // kTextDimensions a slot
  std::vector<float> picture_scales_, text_scales_;  // 0: no picture (or a free slot)
  std::vector<Place> places_;
  std::vector<std::string> ids_;
  std::vector<uint32_t> free_;
  std::unordered_map<std::string, uint32_t> slots_;
  std::unordered_map<std::string, uint32_t> workspaces_, files_, pages_;
  size_t live_ = 0;
};

// The dot product of two 8-bit vectors.
[[nodiscard]] int32_t dot_int8(const int8_t* a, const int8_t* b, size_t count);

}  // namespace tessary::library
