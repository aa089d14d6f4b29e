/*
 * Holds the frames' picture and text vectors in memory as 8-bit numbers with a scale each, and
 * finds the best matches by comparing a query with every frame in scope. A frame owns one slot,
 * the same position in several parallel arrays; forgetting it frees the slot for a later put. Text
 * vectors are projected to fewer numbers on the way in, and text queries go through the same
 * projection. The searches differ only in their scoring, which they hand to one shared pass.
 * Nothing here takes a lock, so changes must not overlap a search.
 */
#include "library/vectors/vector_index.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "library/store/ids.h"

namespace tessary::library {
namespace {

// Scrambles a counter with fixed constants and no state, so indexes of the same dimensions get the
// same projection in every run.
uint64_t mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// Scales the vector to length 1, so that dot products of two such vectors are cosines. An all-zero
// vector stays as it is instead of being divided by zero.
void normalize(std::vector<float>& values) {
  double sum = 0;
  for (float v : values) sum += double(v) * v;
  const float length = static_cast<float>(std::sqrt(sum));
  if (length > 0) {
    for (float& v : values) v /= length;
  }
}

}  // namespace

// Compiled twice, with the AVX2 version picked at run time where the processor has it; integer
// sums make both give the same result. A product is at most 16384 in size, so the 32-bit sum
// cannot overflow below 131072 values.
__attribute__((target_clones("avx2", "default"))) int32_t dot_int8(const int8_t* a, const int8_t* b, size_t count) {
  int32_t sum = 0;
  for (size_t i = 0; i < count; ++i) sum += int32_t(a[i]) * int32_t(b[i]);
  return sum;
}

VectorIndex::VectorIndex(size_t dimensions, uint32_t split_from)
    : split_from_(split_from), dimensions_(dimensions), projection_(dimensions * kTextDimensions) {
  // Entries are plus or minus one over the square root of kTextDimensions, which gives each row
  // length 1: with 256 columns, for instance, each entry would be 0.0625 in size.
  const float step = 1.0f / std::sqrt(static_cast<float>(kTextDimensions));
  for (size_t i = 0; i < projection_.size(); ++i) projection_[i] = (mix(i) & 1) ? step : -step;
}

// Adds up the projection's rows, each weighted by one input value, then normalizes. The input must
// hold dimensions_ floats.
std::vector<float> VectorIndex::project_text(const float* text) const {
  std::vector<float> out(kTextDimensions, 0.0f);
  for (size_t i = 0; i < dimensions_; ++i) {
    const float* row = &projection_[i * kTextDimensions];
    for (size_t j = 0; j < kTextDimensions; ++j) out[j] += text[i] * row[j];
  }
  normalize(out);
  return out;
}

// Numbers names in order of first sight, 0, 1, 2 and so on, so that the scan compares integers
// instead of strings. The size is read before the insertion, and a known name keeps its number.
uint32_t VectorIndex::ordinal(std::unordered_map<std::string, uint32_t>& table, const std::string& name) {
  auto [it, added] = table.try_emplace(name, static_cast<uint32_t>(table.size()));
  return it->second;
}

// Adds a frame or replaces it in place: a known id keeps its slot, a new one takes a freed slot
// before the arrays grow.
void VectorIndex::put(const StoredFrameVectors& frame) {
  // Checked before anything changes, so a refused frame leaves its earlier entry as it was.
  if ((!frame.text.values.empty() && frame.text.values.size() != dimensions_) ||
      (!frame.picture.values.empty() && frame.picture.values.size() != dimensions_)) {
    return;  // a vector of another model's size is not this index's
  }
  uint32_t slot;
  if (auto found = slots_.find(frame.frame_id); found != slots_.end()) {
    slot = found->second;
  } else if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
    ++live_;
  } else {
    // All per-slot arrays grow together here; a slot number must be valid in each of them.
    slot = static_cast<uint32_t>(ids_.size());
    ids_.emplace_back();
    places_.emplace_back();
    picture_scales_.push_back(0);
    text_scales_.push_back(0);
    pictures_.resize(pictures_.size() + dimensions_);
    texts_.resize(texts_.size() + kTextDimensions);
    ++live_;
  }
  slots_[frame.frame_id] = slot;
  ids_[slot] = frame.frame_id;
  // The page's key includes its file, so equal page ids in two files get different numbers.
  places_[slot] = Place{ordinal(workspaces_, frame.workspace_id), ordinal(files_, frame.file_id),
                        ordinal(pages_, frame.file_id + '\n' + frame.page_id)};
  if (frame.text.values.empty()) {
    text_scales_[slot] = 0;  // nothing to read: its text weighs nothing
  } else {
    // The stored integers are turned back into floats by their scale, projected, and quantized
    // again with a scale of their own.
    std::vector<float> text(dimensions_);
    for (size_t i = 0; i < dimensions_; ++i) text[i] = frame.text.values[i] * frame.text.scale;
    const auto projected = project_text(text.data());
    const StoredVector kept = quantize(projected.data(), projected.size());
    std::copy(kept.values.begin(), kept.values.end(), texts_.begin() + static_cast<ptrdiff_t>(slot * kTextDimensions));
    text_scales_[slot] = kept.scale;
  }
  if (frame.picture.values.empty()) {
    // Numbers from an earlier picture may remain in the slot; the zero scale is what marks them as
    // absent.
    picture_scales_[slot] = 0;
  } else {
    std::copy(frame.picture.values.begin(), frame.picture.values.end(),
              pictures_.begin() + static_cast<ptrdiff_t>(slot * dimensions_));
    picture_scales_[slot] = frame.picture.scale;
  }
}

void VectorIndex::shrink() {
  pictures_.shrink_to_fit();
  texts_.shrink_to_fit();
  picture_scales_.shrink_to_fit();
  text_scales_.shrink_to_fit();
  places_.shrink_to_fit();
  ids_.shrink_to_fit();
}

// Frees the slots of a workspace, a file or some pages of a file. A name the index has never seen
// ends the call with nothing changed.
void VectorIndex::forget(const IndexScope& changed) {
  std::optional<uint32_t> workspace, file;
  std::unordered_set<uint32_t> pages;
  if (changed.kind == IndexScope::Kind::kWorkspace) {
    auto it = workspaces_.find(changed.id);
    if (it == workspaces_.end()) return;
    workspace = it->second;
  } else {
    auto it = files_.find(changed.id);
    if (it == files_.end()) return;
    file = it->second;
    if (changed.kind == IndexScope::Kind::kPages) {
      for (const auto& page : changed.page_ids) {
        if (auto p = pages_.find(changed.id + '\n' + page); p != pages_.end()) pages.insert(p->second);
      }
      // An empty set means the whole file in the loop below, so a list of unknown pages has to
      // stop here or it would drop every frame of the file.
      if (pages.empty()) return;
    }
  }
  for (uint32_t slot = 0; slot < ids_.size(); ++slot) {
    if (ids_[slot].empty()) continue;
    const Place& place = places_[slot];
    bool gone = workspace ? place.workspace == *workspace
                          : place.file == *file && (pages.empty() || pages.count(place.page) > 0);
    if (!gone) continue;
    // The id is needed to erase the lookup entry, so it is cleared only afterwards. An empty id is
    // the sign of a free slot that the scan skips.
    slots_.erase(ids_[slot]);
    ids_[slot].clear();
    picture_scales_[slot] = text_scales_[slot] = 0;
    free_.push_back(slot);
    --live_;
  }
}

// Capacity is counted, not size, so room left over from growth shows until shrink gives it back.
size_t VectorIndex::vector_bytes() const {
  return pictures_.capacity() + texts_.capacity() + (picture_scales_.capacity() + text_scales_.capacity()) * 4;
}

size_t VectorIndex::bytes() const {
  size_t total = pictures_.capacity() + texts_.capacity() + (picture_scales_.capacity() + text_scales_.capacity()) * 4 +
                 places_.capacity() * sizeof(Place) + free_.capacity() * 4;
  // Short ids are taken to live inside the string object itself; only a capacity above 15 adds
  // separate memory. The lookup table's share below is an estimate.
  for (const auto& id : ids_) total += sizeof(std::string) + (id.capacity() > 15 ? id.capacity() : 0);
  total += slots_.size() * (sizeof(std::string) + 32);
  return total;
}

// Ordinals are unsigned and widened to 64 bits, so a negative file can stand for any file without
// meeting a real one.
bool VectorIndex::in_scope(uint32_t slot, int64_t workspace, int64_t file) const {
  if (ids_[slot].empty()) return false;
  if (places_[slot].workspace != workspace) return false;
  return file < 0 || places_[slot].file == file;
}

// Scores each slot in scope, then sorts only as far as needed to fill the limit. The score
// function says whether a slot counts as a hit; it may run on two threads at once, so it must only
// read shared data.
template <typename Score>
std::vector<VectorHit> VectorIndex::best(const VectorScope& scope, size_t limit, Score score) const {
  std::vector<VectorHit> hits;
  auto workspace = workspaces_.find(scope.workspace_id);
  if (workspace == workspaces_.end() || limit == 0) return hits;
  int64_t file = -1;
  if (scope.file_id) {
    auto found = files_.find(*scope.file_id);
    if (found == files_.end()) return hits;
    file = found->second;
  }
  // One pass over every slot; a large index is split between two threads.
  auto pass = [&](uint32_t from, uint32_t to, std::vector<VectorHit>& out) {
    for (uint32_t slot = from; slot < to; ++slot) {
      if (!in_scope(slot, workspace->second, file)) continue;
      VectorHit hit{slot, 0, 0};
      if (score(slot, hit)) out.push_back(hit);
    }
  };
  const auto slots = static_cast<uint32_t>(ids_.size());
  if (slots >= split_from_) {
    // The helper fills its own list and is joined before the lists are merged, so no lock is
    // needed. With 7 slots this thread takes 0 to 2 and the helper 3 to 6.
    std::vector<VectorHit> second;
    std::thread helper([&] { pass(slots / 2, slots, second); });
    pass(0, slots / 2, hits);
    helper.join();
    hits.insert(hits.end(), second.begin(), second.end());
  } else {
    pass(0, slots, hits);
  }
  auto better = [](const VectorHit& a, const VectorHit& b) {
    // Equal scores fall back to the slot number, so the order does not depend on how the scan was
    // split.
    return a.score != b.score ? a.score > b.score : a.slot < b.slot;
  };
  // Frames already listed are passed over only among the best, so the pass itself looks up no
  // frame by its id: the best few are sorted, and more only while listed ones crowd them out.
  auto listed = [&](const VectorHit& hit) {
    // The binary search requires leave_out to be sorted and to hold node_row_hash values.
    return scope.leave_out != nullptr &&
           std::binary_search(scope.leave_out->begin(), scope.leave_out->end(), node_row_hash(ids_[hit.slot]));
  };
  std::vector<VectorHit> kept;
  size_t sorted = 0;
  // A limit of 10 sorts the best 20 first, then up to 80, then 320, and stops once 10 are kept or
  // the hits run out.
  for (size_t wanted = limit * 2; kept.size() < limit && sorted < hits.size(); wanted *= 4) {
    wanted = std::min(wanted, hits.size());
    // Hits before `sorted` are already the best ones in order, so each round continues from there.
    std::partial_sort(hits.begin() + static_cast<ptrdiff_t>(sorted), hits.begin() + static_cast<ptrdiff_t>(wanted),
                      hits.end(), better);
    for (; sorted < wanted && kept.size() < limit; ++sorted) {
      if (!listed(hits[sorted])) kept.push_back(hits[sorted]);
    }
  }
  return kept;
}

// The query is used twice: at full size against pictures, and projected against texts, which are
// stored projected.
std::vector<VectorHit> VectorIndex::related_to_text(const float* query, const VectorScope& scope, size_t limit) const {
  const StoredVector picture_query = quantize(query, dimensions_);
  const auto projected = project_text(query);
  const StoredVector text_query = quantize(projected.data(), projected.size());
  return best(scope, limit, [&](uint32_t slot, VectorHit& hit) {
    // Multiplying the integer product by both scales brings it back to the range of the original
    // floats.
    const float text = dot_int8(&texts_[slot * kTextDimensions], text_query.values.data(), kTextDimensions) *
                       text_scales_[slot] * text_query.scale;
    if (picture_scales_[slot] > 0) {
      hit.picture = dot_int8(&pictures_[slot * dimensions_], picture_query.values.data(), dimensions_) *
                    picture_scales_[slot] * picture_query.scale;
    }
    hit.score = kPictureWeight * hit.picture + text;
    // Either measure alone is enough to count as related, though the order uses their weighted
    // sum. A frame without a picture can qualify only by its text.
    return (picture_scales_[slot] > 0 && hit.picture >= kRelatedPicture) || text >= kRelatedText;
  });
}

std::vector<VectorHit> VectorIndex::related_to_picture(const float* query, const VectorScope& scope,
                                                       size_t limit) const {
  const StoredVector picture_query = quantize(query, dimensions_);
  return best(scope, limit, [&](uint32_t slot, VectorHit& hit) {
    // A frame without a picture is no hit, whatever its text.
    if (picture_scales_[slot] <= 0) return false;
    hit.picture = dot_int8(&pictures_[slot * dimensions_], picture_query.values.data(), dimensions_) *
                  picture_scales_[slot] * picture_query.scale;
    hit.score = hit.picture;
    return hit.picture >= kLikePicture;
  });
}

// Compares a stored frame's own vectors with the others, so nothing is quantized again; an unknown
// id gives no hits. There is no threshold, and the limit alone bounds the list.
std::vector<VectorHit> VectorIndex::like_frame(std::string_view frame_id, const VectorScope& scope,
                                               size_t limit) const {
  auto found = slots_.find(std::string(frame_id));
  if (found == slots_.end()) return {};
  const uint32_t self = found->second;
  const bool has_picture = picture_scales_[self] > 0;
  return best(scope, limit, [&](uint32_t slot, VectorHit& hit) {
    if (slot == self) return false;
    const float text = dot_int8(&texts_[slot * kTextDimensions], &texts_[self * kTextDimensions], kTextDimensions) *
                       text_scales_[slot] * text_scales_[self];
    // Pictures count only when both frames have one; otherwise that part stays 0 and the text
    // decides.
    if (has_picture && picture_scales_[slot] > 0) {
      hit.picture = dot_int8(&pictures_[slot * dimensions_], &pictures_[self * dimensions_], dimensions_) *
                    picture_scales_[slot] * picture_scales_[self];
    }
    // Pictures and texts of screens are near each other on the same scale: they weigh alike.
    hit.score = hit.picture + text;
    return true;
  });
}

}  // namespace tessary::library
