/*
 * Keeps an increasing set of segment places in one byte vector that changes form once: gaps in
 * 7-bit groups, low group first, then a bitmap of 8,192 bytes when the gaps outgrow that size.
 * Adding writes whichever form is current, and a bitmap is not turned back into gaps. Reading
 * decodes either form into 64-bit words, which a search then ANDs with its candidates. New places
 * must lie past the last one, since gaps are unsigned.
 */
#include "library/index/posting_list.h"

#include <cstring>

namespace tessary::library {

void PostingList::append(uint32_t local) {
  if (dense_) {
    data_[local >> 3] = static_cast<uint8_t>(data_[local >> 3] | (1u << (local & 7)));
  } else {
    // Places 5 and then 300 store 5 and the gap 295, which becomes the bytes 0xA7 0x02.
    uint32_t gap = count_ == 0 ? local : local - last_;
    while (gap >= 0x80) {
      data_.push_back(static_cast<uint8_t>(gap | 0x80));
      gap >>= 7;
    }
    data_.push_back(static_cast<uint8_t>(gap));
    if (data_.size() > kSlots / 8) make_dense();
  }
  last_ = static_cast<uint16_t>(local);
  ++count_;
}

void PostingList::append_all(const PostingList& later) {
  if (later.count_ == 0) return;
  if (count_ == 0 && !later.dense_) {
    *this = later;
    return;
  }
  if (!dense_ && !later.dense_) {
    // The later list's first entry is where it stands; after it come gaps, which stay as they are.
    uint32_t first = 0;
    size_t i = 0;
    for (int shift = 0;; shift += 7) {
      uint8_t byte = later.data_[i++];
      first |= uint32_t{byte & 0x7Fu} << shift;
      if ((byte & 0x80) == 0) break;
    }
    append(first);
    if (!dense_) {
      // append has already counted the later list's first entry. When a list ending at 300 takes
      // 310 and 315, append writes the gap 10 and the stored gap 5 is copied as it is.
      data_.insert(data_.end(), later.data_.begin() + static_cast<std::ptrdiff_t>(i), later.data_.end());
      count_ += later.count_ - 1;
      last_ = later.last_;
      if (data_.size() > kSlots / 8) make_dense();
      return;
    }
    // Turned dense on the way: the rest go in as bits.
    uint32_t at = first;
    while (i < later.data_.size()) {
      uint32_t gap = 0;
      for (int shift = 0;; shift += 7) {
        uint8_t byte = later.data_[i++];
        gap |= uint32_t{byte & 0x7Fu} << shift;
        if ((byte & 0x80) == 0) break;
      }
      at += gap;
      data_[at >> 3] = static_cast<uint8_t>(data_[at >> 3] | (1u << (at & 7)));
      ++count_;
    }
    last_ = later.last_;
    return;
  }
  // An empty list that meets a dense one also comes here and becomes a zeroed bitmap.
  if (!dense_) make_dense();
  if (later.dense_) {
    for (size_t b = 0; b < data_.size(); ++b) data_[b] = static_cast<uint8_t>(data_[b] | later.data_[b]);
  } else {
    uint64_t bits[kWords] = {};
    later.fill(bits);
    for (uint32_t w = 0; w < kWords; ++w) {
      for (int b = 0; b < 8; ++b) data_[w * 8 + b] = static_cast<uint8_t>(data_[w * 8 + b] | (bits[w] >> (8 * b)));
    }
  }
  count_ += later.count_;
  last_ = later.last_;
}

void PostingList::make_dense() {
  std::vector<uint8_t> bits(kSlots / 8, 0);
  uint32_t at = 0;
  // append calls this before it counts its newest entry, hence the one extra; append_all has
  // counted by then, and the end of the data stops the loop.
  for (size_t i = 0, k = 0; k < count_ + 1 && i < data_.size(); ++k) {
    uint32_t gap = 0;
    for (int shift = 0;; shift += 7) {
      uint8_t byte = data_[i++];
      gap |= uint32_t{byte & 0x7Fu} << shift;
      if ((byte & 0x80) == 0) break;
    }
    at = k == 0 ? gap : at + gap;
    bits[at >> 3] = static_cast<uint8_t>(bits[at >> 3] | (1u << (at & 7)));
  }
  data_ = std::move(bits);
  dense_ = true;
}

void PostingList::fill(uint64_t* out) const {
  if (dense_) {
    // This overwrites `out`, while the gaps below are ORed into it. The bytes read as these words
    // on a little-endian machine.
    std::memcpy(out, data_.data(), kSlots / 8);
    return;
  }
  uint32_t at = 0;
  size_t i = 0;
  for (uint32_t k = 0; k < count_; ++k) {
    uint32_t gap = 0;
    for (int shift = 0;; shift += 7) {
      uint8_t byte = data_[i++];
      gap |= uint32_t{byte & 0x7Fu} << shift;
      if ((byte & 0x80) == 0) break;
    }
    at = k == 0 ? gap : at + gap;
    out[at >> 6] |= uint64_t{1} << (at & 63);
  }
}

void PostingList::intersect(uint64_t* out) const {
  if (dense_) {
    uint64_t word;
    for (uint32_t w = 0; w < kWords; ++w) {
      std::memcpy(&word, data_.data() + w * 8, 8);
      out[w] &= word;
    }
    return;
  }
  uint64_t kept[kWords] = {};
  fill(kept);
  for (uint32_t w = 0; w < kWords; ++w) out[w] &= kept[w];
}

}  // namespace tessary::library
