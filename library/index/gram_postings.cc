/*
 * Builds, for one run of frames, a list per gram of the frames that have it. Frames take
 * consecutive numbers from end_local_, so each list is appended to in rising order. Text grams and
 * label grams pass through the same scratch set one after the other and land in separate halves of
 * the gram range. Runs built apart are joined by merge, list by list.
 */
#include "library/index/gram_postings.h"

namespace tessary::library {

GramPostings::GramPostings(uint32_t first_local)
    : first_local_(first_local), end_local_(first_local), list_of_(kAllGrams, 0) {}

// The reference holds only until the next new gram, since lists_ may move as it grows. Places are
// stored plus one, so that 0 can mean no list yet.
PostingList& GramPostings::list_for(uint32_t gram) {
  uint32_t& at = list_of_[gram];
  if (at == 0) {
    lists_.emplace_back();
    list_grams_.push_back(gram);
    at = static_cast<uint32_t>(lists_.size());
  }
  return lists_[at - 1];
}

void GramPostings::add_frame(const FrameTexts& frame) {
  const uint32_t local = end_local_++;
  grams_.add(frame.text);
  for (uint32_t gram : grams_.grams()) list_for(gram).append(local);
  // Without this the text's grams would be listed as label grams too.
  grams_.clear();
  grams_.add(frame.name);
  grams_.add(frame.tags);
  for (uint32_t gram : grams_.grams()) list_for(kLabelGrams + gram).append(local);
  grams_.clear();
}

// Must visit the same grams as add_frame, or the room made would not match what is appended.
void GramPostings::count_grams(const FrameTexts& frame, std::vector<uint32_t>& counts) {
  grams_.add(frame.text);
  for (uint32_t gram : grams_.grams()) ++counts[gram];
  grams_.clear();
  grams_.add(frame.name);
  grams_.add(frame.tags);
  for (uint32_t gram : grams_.grams()) ++counts[kLabelGrams + gram];
  grams_.clear();
}

void GramPostings::make_room(const std::vector<uint32_t>& counts, size_t frames) {
  for (uint32_t gram = 0; gram < kAllGrams; ++gram) {
    if (counts[gram] == 0) continue;
    // Gaps add up to at most the run's length, so at most frames/128 of them take a second byte
    // and frames/16384 a third.
    list_for(gram).reserve_more(counts[gram] + frames / 128 + frames / 16384 + 1);
  }
}

void GramPostings::merge(GramPostings&& later) {
  // A run that starts where nothing was yet is taken over whole.
  if (lists_.empty() && end_local_ == first_local_ && later.first_local_ == first_local_) {
    *this = std::move(later);
    return;
  }
  merge(static_cast<const GramPostings&>(later));
}

void GramPostings::merge(const GramPostings& later) {
  for (size_t i = 0; i < later.lists_.size(); ++i) list_for(later.list_grams_[i]).append_all(later.lists_[i]);
  end_local_ = later.end_local_;
}

void GramPostings::trim(bool final) {
  for (auto& list : lists_) list.trim(final);
}

size_t GramPostings::held_bytes() const {
  size_t total = list_of_.capacity() * 4 + lists_.capacity() * sizeof(PostingList) + list_grams_.capacity() * 4;
  for (const auto& list : lists_) total += list.held_bytes();
  return total;
}

}  // namespace tessary::library
