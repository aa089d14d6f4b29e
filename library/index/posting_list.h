#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessary::library {

// The frames of one segment (up to 65,536, by their place in it) that hold a trigram bucket, in
// increasing order: gaps written as variable-length integers while that is small, a bit per
// frame once the list is denser than that.
class PostingList {
 public:
  static constexpr uint32_t kSlots = 1u << 16;
  static constexpr uint32_t kWords = kSlots / 64;

  // Adds frames past the last one added.
  void append(uint32_t local);
  // Makes room for `bytes` more of a list that is not yet dense.
  void reserve_more(size_t bytes) {
    if (!dense_ && data_.size() + bytes <= kSlots / 8 + 3) data_.reserve(data_.size() + bytes);
  }
  // Adds every frame of a list whose frames all come after this one's.
  void append_all(const PostingList& later);
  // out &= this list, over a segment's kWords words.
  void intersect(uint64_t* out) const;
  // Sets the list's bits in a zeroed `out`.
  void fill(uint64_t* out) const;

  uint32_t count() const { return count_; }
  // Bytes of the list, as a measure of how costly reading it is.
  size_t bytes() const { return data_.size(); }
  size_t held_bytes() const { return data_.capacity(); }
  bool dense() const { return dense_; }
  // Gives back room the list has grown past, all of it when it is `final`. A list that keeps
  // growing is let be while its room is within a quarter of what it holds.
  void trim(bool final) {
    if (final || data_.capacity() > data_.size() + data_.size() / 4 + 64) data_.shrink_to_fit();
  }

 private:
  void make_dense();

  std::vector<uint8_t> data_;
  uint32_t count_ = 0;
  uint16_t last_ = 0;
  bool dense_ = false;
};

}  // namespace tessary::library
