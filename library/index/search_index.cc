// The search index's segments, ordinals and listing order change together in every write, so
// they stay in one file a little past the usual size.
#include "library/index/search_index.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "library/index/recency.h"
#include "library/index/substring.h"
#include "library/index/text_fold.h"

namespace tessary::library {

// The arena starts with its padding in place, so append_frame can subtract kSearchPadding from its
// size even for the first frame.
SearchIndex::Segment::Segment() : arena(kSearchPadding, '\0'), postings(0) {}

SearchIndex::SearchIndex() = default;
SearchIndex::~SearchIndex() = default;
SearchIndex::SearchIndex(SearchIndex&&) noexcept = default;
SearchIndex& SearchIndex::operator=(SearchIndex&&) noexcept = default;

// The 2 counts the line breaks after name and text. For "ab", "cde", "f" and node id "1:2" the
// arena holds "ab\ncde\nf1:2": the record is the first 8 bytes, text starts at 3, tags at 7 and
// the node id at 8. The view points into the arena, so it must not be kept across a change of the
// index.
std::string_view SearchIndex::record(uint32_t slot) const {
  const Segment& s = segment(slot);
  uint32_t at = local(slot);
  return std::string_view(s.arena).substr(s.record_at[at],
                                          s.name_length[at] + s.text_length[at] + s.tags_length[at] + 2);
}

std::string_view SearchIndex::name(uint32_t slot) const {
  const Segment& s = segment(slot);
  uint32_t at = local(slot);
  return std::string_view(s.arena).substr(s.record_at[at], s.name_length[at]);
}

std::string_view SearchIndex::text(uint32_t slot) const {
  const Segment& s = segment(slot);
  uint32_t at = local(slot);
  return std::string_view(s.arena).substr(s.record_at[at] + s.name_length[at] + 1, s.text_length[at]);
}

std::string_view SearchIndex::tags(uint32_t slot) const {
  const Segment& s = segment(slot);
  uint32_t at = local(slot);
  return std::string_view(s.arena).substr(s.record_at[at] + s.name_length[at] + s.text_length[at] + 2,
                                          s.tags_length[at]);
}

// No separator stands between tags and node id; only the stored lengths tell where one ends and
// the other begins.
std::string_view SearchIndex::node_id(uint32_t slot) const {
  const Segment& s = segment(slot);
  uint32_t at = local(slot);
  return std::string_view(s.arena).substr(
      s.record_at[at] + s.name_length[at] + s.text_length[at] + s.tags_length[at] + 2, s.node_length[at]);
}

// The pointers lead into the segment's own columns and hold only until the next change, which may
// reallocate them or retire the segment.
SearchIndex::SegmentView SearchIndex::segment_view(uint32_t number) const {
  const Segment* s = segments_[number].get();
  if (s == nullptr) return {};
  return {s->used, s->file.data(), s->page.data(), s->name_length.data()};
}

bool SearchIndex::find_file(std::string_view id, uint32_t& ordinal) const {
  auto it = file_by_id_.find(std::string(id));
  if (it == file_by_id_.end()) return false;
  ordinal = it->second;
  return true;
}

// A new file's ordinal is the size of files_ before it is pushed, so ordinals index the vector
// directly. Entries stay after their frames are gone, which keeps the ordinals stored in slots
// valid. The workspace is refreshed each time because remove matches on it; the name is folded
// again only when it changed.
uint32_t SearchIndex::file_ordinal(const BatchFile& file) {
  auto [it, added] = file_by_id_.try_emplace(file.id, static_cast<uint32_t>(files_.size()));
  if (added) files_.push_back({file.id, {}, {}, {}});
  File& entry = files_[it->second];
  entry.workspace = file.workspace;
  if (added || entry.name != file.name) {
    entry.name = file.name;
    entry.folded_name = fold_text(file.name);
  }
  return it->second;
}

uint32_t SearchIndex::page_ordinal(const BatchPage& page, bool& reordered) {
  auto [it, added] = page_by_id_.try_emplace(page.id, static_cast<uint32_t>(pages_.size()));
  if (added) pages_.push_back({page.id, {}, {}, page.sort_order, 0});
  Page& entry = pages_[it->second];
  // Slots already listed were sorted by the old value, so the listing can't simply be merged with
  // new frames. A page seen for the first time has no listed slots and needs no full sort.
  if (!added && entry.sort_order != page.sort_order) reordered = true;
  entry.sort_order = page.sort_order;
  if (added || entry.name != page.name) {
    entry.name = page.name;
    entry.folded_name = fold_text(page.name);
    // Pages with the same name share one ordinal in page_names_. A renamed page moves to another
    // ordinal, and its old name stays in the table.
    auto [name_at, new_name] = page_name_ordinal_.try_emplace(page.name, static_cast<uint32_t>(page_names_.size()));
    if (new_name) page_names_.push_back(page.name);
    entry.name_ordinal = name_at->second;
  }
  return it->second;
}

// stamps_ and stamp_recency_ are parallel, so a save time shared by many frames is parsed once.
uint32_t SearchIndex::stamp_ordinal(const std::string& stamp) {
  auto [it, added] = stamp_by_text_.try_emplace(stamp, static_cast<uint32_t>(stamps_.size()));
  if (added) {
    stamps_.push_back(stamp);
    stamp_recency_.push_back(recency_bonus(stamp));
  }
  return it->second;
}

// Every save adds its time to the table, so a library saved again and again would hold them
// all. Dead slots are pointed at the first kept time; nothing reads a dead slot's time.
void SearchIndex::drop_unused_stamps() {
  std::vector<uint8_t> used(stamps_.size(), 0);
  size_t kept = 0;
  for (const auto& s : segments_) {
    if (!s) continue;
    for (uint32_t at = 0; at < s->used; ++at) {
      if (s->is_alive(at) && !used[s->stamp[at]]) used[s->stamp[at]] = 1, ++kept;
    }
  }
  // With 100 times in the table, 50 kept ones lead to a rebuild and 51 do not.
  if (kept * 2 > stamps_.size()) return;
  // With no live frame, one time is still kept so that ordinal 0, given to dead slots below, stays
  // a valid index.
  if (kept == 0 && !stamps_.empty()) used[0] = 1;
  std::vector<uint32_t> renumbered(stamps_.size(), 0);
  std::vector<std::string> stamps;
  std::vector<double> recency;
  stamp_by_text_.clear();
  for (uint32_t old = 0; old < stamps_.size(); ++old) {
    if (!used[old]) continue;
    renumbered[old] = static_cast<uint32_t>(stamps.size());
    // The map copies the text here, before the next line moves it out of the old table.
    stamp_by_text_.emplace(stamps_[old], renumbered[old]);
    stamps.push_back(std::move(stamps_[old]));
    recency.push_back(stamp_recency_[old]);
  }
  stamps_ = std::move(stamps);
  stamp_recency_ = std::move(recency);
  for (auto& s : segments_) {
    if (!s) continue;
    for (uint32_t at = 0; at < s->used; ++at) s->stamp[at] = s->is_alive(at) ? renumbered[s->stamp[at]] : 0;
  }
}

void SearchIndex::Segment::shrink() {
  auto fit = [](auto& column) { column.shrink_to_fit(); };
  fit(rowid), fit(file), fit(page), fit(stamp), fit(rank), fit(sort_order), fit(record_at);
  fit(name_length), fit(text_length), fit(tags_length), fit(node_length);
  fit(name_mask), fit(text_mask), fit(tags_mask), fit(arena);
  postings.trim(true);
  grown = false;
}

void SearchIndex::shrink() {
  for (auto& s : segments_) {
    if (s) s->shrink();
  }
  order_.shrink_to_fit();
}

// Lets a small change skip the segments it did not append to; make_room sets the flag and
// Segment::shrink clears it.
void SearchIndex::shrink_grown() {
  for (auto& s : segments_) {
    if (s && s->grown) s->shrink();
  }
  order_.shrink_to_fit();
}

// Growing by half spares many small changes a copy of every column each time: a full column of
// 1,000 takes 10 more by growing to 1,500, and 600 more by growing to 1,600. arena.size() already
// includes the padding, so `bytes` needs only the records.
void SearchIndex::Segment::make_room(size_t frames, size_t bytes) {
  grown = true;
  auto grow = [frames](auto& column) {
    if (column.capacity() < column.size() + frames)
      column.reserve(std::max(column.size() + frames, column.capacity() * 3 / 2));
  };
  grow(rowid), grow(file), grow(page), grow(stamp), grow(rank), grow(sort_order), grow(record_at);
  grow(name_length), grow(text_length), grow(tags_length), grow(node_length);
  grow(name_mask), grow(text_mask), grow(tags_mask);
  if (arena.capacity() < arena.size() + bytes) arena.reserve(std::max(arena.size() + bytes, arena.capacity() * 3 / 2));
}

// Answers where the next frame goes without taking the place, so calling it again before an append
// gives the same slot. Place 5 of segment 2 is slot 2 * 65,536 + 5 = 131,077.
uint32_t SearchIndex::open_slot() {
  if (segments_.empty() || open_segment_ == kNoOpenSegment || segments_[open_segment_] == nullptr ||
      segments_[open_segment_]->used == kSegmentSlots) {
    // A retired segment's number is taken again before a new one is added.
    auto free = std::find(segments_.begin(), segments_.end(), nullptr);
    // When no number is free, this is the old size of segments_, which is the index of the element
    // added next.
    open_segment_ = static_cast<uint32_t>(free - segments_.begin());
    if (free == segments_.end()) segments_.emplace_back();
    segments_[open_segment_] = std::make_unique<Segment>();
  }
  return (open_segment_ << kSegmentBits) | segments_[open_segment_]->used;
}

// Pushes one entry to every per-slot column, so a frame's place is the same index in each of them.
// It leaves two things to its callers: the grams must be added to the segment's postings, and the
// rank stays 0 until reorder sets it.
uint32_t SearchIndex::append_frame(int64_t rowid, uint32_t file, uint32_t page, uint32_t stamp, double sort_order,
                                   std::string_view record, uint32_t name_length, uint32_t text_length,
                                   uint32_t tags_length, uint32_t node_length, uint64_t name_mask, uint64_t text_mask,
                                   uint64_t tags_mask) {
  uint32_t slot = open_slot();
  Segment& s = *segments_[slot >> kSegmentBits];
  uint32_t at = local(slot);
  s.rowid.push_back(rowid);
  s.file.push_back(file);
  s.page.push_back(page);
  s.stamp.push_back(stamp);
  s.rank.push_back(0);
  s.sort_order.push_back(sort_order);
  // The padding at the arena's end is about to be cut off, so the record begins where the padding
  // does now.
  s.record_at.push_back(s.arena.size() - kSearchPadding);
  s.name_length.push_back(name_length);
  s.text_length.push_back(text_length);
  s.tags_length.push_back(tags_length);
  s.node_length.push_back(node_length);
  s.name_mask.push_back(name_mask);
  s.text_mask.push_back(text_mask);
  s.tags_mask.push_back(tags_mask);
  // The arena always ends in zeroes a search may read past a text's end.
  s.arena.resize(s.arena.size() - kSearchPadding);
  s.arena.append(record);
  s.arena.append(kSearchPadding, '\0');
  s.alive[at >> 6] |= uint64_t{1} << (at & 63);
  ++s.used;
  ++s.living;
  return slot;
}

// A missing open segment answers the same as a full one, because in both cases the next frame
// starts a new segment at place 0.
uint32_t SearchIndex::open_used() const {
  if (segments_.empty() || open_segment_ == kNoOpenSegment || segments_[open_segment_] == nullptr) return kSegmentSlots;
  return segments_[open_segment_]->used;
}

// Only the alive bit and the count change; the record, the grams and the place in order_ remain
// until the listing is rebuilt or the segment is retired. The early return keeps `living` right
// when a slot is killed twice.
void SearchIndex::kill(uint32_t slot) {
  Segment& s = *segments_[slot >> kSegmentBits];
  uint32_t at = local(slot);
  if (!s.is_alive(at)) return;
  s.alive[at >> 6] &= ~(uint64_t{1} << (at & 63));
  --s.living;
}

// Ids are compared once per file or page and the result is looked up by ordinal for each slot.
// Page ids the index does not know are passed over.
void SearchIndex::remove(const IndexScope& scope) {
  if (scope.kind == IndexScope::Kind::kNothing) return;
  std::vector<uint8_t> file_hit(files_.size(), 0);
  std::vector<uint8_t> page_hit(pages_.size(), 0);
  for (size_t f = 0; f < files_.size(); ++f) {
    if (scope.kind == IndexScope::Kind::kFile) file_hit[f] = files_[f].id == scope.id;
    if (scope.kind == IndexScope::Kind::kWorkspace) file_hit[f] = files_[f].workspace == scope.id;
  }
  if (scope.kind == IndexScope::Kind::kPages) {
    for (const auto& id : scope.page_ids) {
      if (auto it = page_by_id_.find(id); it != page_by_id_.end()) page_hit[it->second] = 1;
    }
  }
  // order_ names the slots that were live after the last change, so dead ones need not be visited.
  for (uint32_t slot : order_) {
    if (file_hit[file_of(slot)] || page_hit[page_of(slot)]) kill(slot);
  }
}

// A segment mostly dead holds its memory for few frames: those are packed into the open
// segment, and a segment with no live frame left is retired. An open segment that the same
// frames are saved into again and again is closed and packed the same way once it is large.
std::vector<uint32_t> SearchIndex::pack_sparse_segments(std::vector<uint32_t>& added) {
  std::vector<uint32_t> retired;
  if (!segments_.empty() && open_segment_ != kNoOpenSegment && segments_[open_segment_] != nullptr) {
    const Segment& open = *segments_[open_segment_];
    // At 8,192 used slots, 4,095 living frames close the segment and 4,096 leave it open. Once
    // closed, the loop below treats it like any other, and the first frame moved opens a new
    // segment.
    if (open.used >= kPackOpenFrom && open.living * 2 < open.used) open_segment_ = kNoOpenSegment;
  }
  for (uint32_t number = 0; number < segments_.size(); ++number) {
    Segment* s = segments_[number].get();
    // open_segment_ is read anew on each turn because append_frame may open another segment during
    // the loop. The segment frames are moved into is therefore not packed itself.
    if (s == nullptr || number == open_segment_ || s->used == 0) continue;
    if (s->living * 2 >= s->used) continue;
    for (uint32_t at = 0; at < s->used; ++at) {
      if (!s->is_alive(at)) continue;
      // This view stays valid during the append: the frame goes to a different segment, and
      // segments are held by pointer, so a growing segments_ does not move this one.
      std::string_view record(s->arena.data() + s->record_at[at],
                              s->name_length[at] + s->text_length[at] + s->tags_length[at] + 2 + s->node_length[at]);
      uint32_t moved = append_frame(s->rowid[at], s->file[at], s->page[at], s->stamp[at], s->sort_order[at], record,
                                    s->name_length[at], s->text_length[at], s->tags_length[at], s->node_length[at],
                                    s->name_mask[at], s->text_mask[at], s->tags_mask[at]);
      // append_frame does not touch the postings, so the frame's grams are added here, from the
      // folded text in the old segment.
      segments_[moved >> kSegmentBits]->postings.add_frame(
          {record.substr(0, s->name_length[at]), record.substr(s->name_length[at] + 1, s->text_length[at]),
           record.substr(s->name_length[at] + s->text_length[at] + 2, s->tags_length[at])});
      // The new slot joins the listing through `added`, and clearing the old alive bit makes
      // reorder drop the old one. Without both, the frame would be listed twice or not at all.
      added.push_back(moved);
      s->alive[at >> 6] &= ~(uint64_t{1} << (at & 63));
      --s->living;
    }
    // The segment is not reset yet, so open_slot can't find its number free while frames are still
    // being moved.
    retired.push_back(number);
  }
  return retired;
}

// Equal ordinals skip the text comparison. Save times compare as text, so newest first holds as
// far as their text sorts like the time it names. Ties fall to file id, page order, frame order
// and at last node id, which keeps the order steady between sorts.
bool SearchIndex::listed_before(uint32_t a, uint32_t b) const {
  const Segment& sa = segment(a);
  const Segment& sb = segment(b);
  uint32_t la = local(a), lb = local(b);
  if (sa.stamp[la] != sb.stamp[lb]) {
    int order = stamps_[sa.stamp[la]].compare(stamps_[sb.stamp[lb]]);
    if (order != 0) return order > 0;  // newest first
  }
  if (sa.file[la] != sb.file[lb]) {
    int order = files_[sa.file[la]].id.compare(files_[sb.file[lb]].id);
    if (order != 0) return order < 0;
  }
  double page_a = pages_[sa.page[la]].sort_order, page_b = pages_[sb.page[lb]].sort_order;
  if (page_a != page_b) return page_a < page_b;
  if (sa.sort_order[la] != sb.sort_order[lb]) return sa.sort_order[la] < sb.sort_order[lb];
  return node_id(a) < node_id(b);
}

// Builds the listing from the slots still alive and then renumbers every rank. Killed slots leave
// order_ here, which is what makes frame_count right after a change.
void SearchIndex::reorder(std::vector<uint32_t>& added, bool full) {
  // A slot of a segment packed away just now is no longer there.
  auto is_alive = [&](uint32_t slot) {
    const Segment* s = segments_[slot >> kSegmentBits].get();
    return s != nullptr && s->is_alive(local(slot));
  };
  auto before = [this](uint32_t a, uint32_t b) { return listed_before(a, b); };
  std::vector<uint32_t> kept;
  kept.reserve(order_.size() + added.size());
  if (full) {
    for (uint32_t slot : order_) {
      if (is_alive(slot)) kept.push_back(slot);
    }
    for (uint32_t slot : added) {
      if (is_alive(slot)) kept.push_back(slot);
    }
    // A changed page order may have put listed slots out of place, so everything is sorted again.
    std::sort(kept.begin(), kept.end(), before);
  } else {
    std::vector<uint32_t> fresh;
    for (uint32_t slot : added) {
      if (is_alive(slot)) fresh.push_back(slot);
    }
    std::sort(fresh.begin(), fresh.end(), before);
    // Leaving out dead slots keeps the old listing sorted, so only the new frames need sorting
    // before the merge, which takes one pass.
    std::vector<uint32_t> old;
    old.reserve(order_.size());
    for (uint32_t slot : order_) {
      if (is_alive(slot)) old.push_back(slot);
    }
    std::merge(old.begin(), old.end(), fresh.begin(), fresh.end(), std::back_inserter(kept), before);
  }
  order_ = std::move(kept);
  recency_in_order_ = true;
  double previous = INFINITY;
  for (uint32_t rank = 0; rank < order_.size(); ++rank) {
    uint32_t slot = order_[rank];
    segments_[slot >> kSegmentBits]->rank[local(slot)] = rank;
    double bonus = recency(slot);
    // Starting from infinity, the first frame passes this comparison. Bonuses of 0.17 and then
    // 0.16 keep the flag, while 0 followed by 0.17, as when a time can't be read, clears it.
    if (bonus > previous || bonus >= 0.5) recency_in_order_ = false;
    previous = bonus;
  }
}

// Runs a change in a fixed order: kill the old frames, append the new ones, pack sparse segments,
// rebuild the listing, and only then free what was packed away. The batch is used up, as its
// postings are moved into the segments.
void SearchIndex::apply(const IndexScope& removed, IndexBatch& added) {
  // Comes before the file table is refreshed, so a workspace scope matches the workspace each file
  // had before this change.
  remove(removed);
  bool full = false;
  // Frames name their file, page and save time by position in the batch's own lists; these vectors
  // turn such positions into the index's ordinals.
  std::vector<uint32_t> files, pages, stamps;
  for (const auto& file : added.files()) files.push_back(file_ordinal(file));
  for (const auto& page : added.pages()) pages.push_back(page_ordinal(page, full));
  for (const auto& stamp : added.stamps()) stamps.push_back(stamp_ordinal(stamp));
  // Parts have to break where segments do. With 65,000 slots used, only 536 more frames fit, and
  // the next one belongs to another segment.
  if (!added.prepared_for(open_used())) added.prepare(open_used());
  std::vector<uint32_t> fresh;
  fresh.reserve(added.frames().size());
  for (PreparedPart& part : added.parts()) {
    uint32_t slot = 0;
    if (part.frame_end > part.frame_begin) {
      // The whole part is measured first so that its segment makes room once. open_slot may create
      // that segment here, and the appends below then land in it.
      size_t bytes = 0;
      for (size_t i = part.frame_begin; i < part.frame_end; ++i) bytes += added.stored(added.frames()[i]).size();
      segments_[open_slot() >> kSegmentBits]->make_room(part.frame_end - part.frame_begin, bytes);
    }
    for (size_t i = part.frame_begin; i < part.frame_end; ++i) {
      const BatchFrame& frame = added.frames()[i];
      slot = append_frame(frame.rowid, files[frame.file], pages[frame.page], stamps[frame.stamp], frame.sort_order,
                          added.stored(frame), frame.name_length, frame.text_length, frame.tags_length,
                          frame.node_length, frame.name_mask, frame.text_mask, frame.tags_mask);
      fresh.push_back(slot);
    }
    added.release_before(part.frame_end);
    if (part.frame_end > part.frame_begin) {
      // `slot` is the part's last frame, and its segment takes the postings of the whole part, so
      // a part must not cross a segment's edge.
      Segment& segment = *segments_[slot >> kSegmentBits];
      segment.postings.merge(std::move(part.postings));
      if (segment.used == kSegmentSlots) {
        segment.shrink();  // full: it grows no more
      } else {
        segment.postings.trim(false);
      }
    }
  }
  // Runs after every part's postings are merged, because moved frames take places behind the
  // batch's own and a posting list accepts places only in increasing order.
  std::vector<uint32_t> retired = pack_sparse_segments(fresh);
  reorder(fresh, full);
  // Retired only now, so a number taken again in this change never meets its old slots.
  for (uint32_t number : retired) segments_[number].reset();
  // The retired segments are already gone, so their save times no longer count as used. Tying this
  // to a retirement spares most changes a pass over every slot.
  if (!retired.empty()) drop_unused_stamps();
  ++version_;
}

// Each segment owns 1,024 words, so segment 2 starts at word 2,048. Words of retired segments stay
// zero, and a file whose ordinal lies past the end of `file_in_scope` counts as out of scope.
void SearchIndex::live_slots(const std::vector<uint8_t>& file_in_scope, std::vector<uint64_t>& out) const {
  out.assign(slot_words(), 0);
  for (uint32_t number = 0; number < segments_.size(); ++number) {
    const Segment* s = segments_[number].get();
    if (s == nullptr) continue;
    uint64_t* words = out.data() + size_t{number} * kSegmentWords;
    for (uint32_t at = 0; at < s->used; ++at) {
      uint32_t file = s->file[at];
      if (s->is_alive(at) && file < file_in_scope.size() && file_in_scope[file]) {
        words[at >> 6] |= uint64_t{1} << (at & 63);
      }
    }
  }
}

bool SearchIndex::narrow_by_grams(std::string_view piece, Fields fields, std::vector<uint64_t>& out) const {
  // Each segment keeps two runs of lists: gram 7 is list 7 for text and list kGrams + 7 for
  // labels.
  const uint32_t first_gram = fields == Fields::kText ? 0 : kGrams;
  GramSet grams;
  grams.add(piece);
  std::vector<const PostingList*> lists;
  for (uint32_t number = 0; number < segments_.size(); ++number) {
    uint64_t* words = out.data() + size_t{number} * kSegmentWords;
    const Segment* s = segments_[number].get();
    bool any = false;
    // A segment with no candidate left needs no list lookups.
    for (uint32_t w = 0; w < kSegmentWords && !any; ++w) any = words[w] != 0;
    if (!any) continue;
    lists.clear();
    bool missing = s == nullptr;
    for (uint32_t gram : grams.grams()) {
      if (missing) break;
      const PostingList* list = s->postings.list(first_gram + gram);
      if (list == nullptr || list->count() == 0)
        missing = true;
      else
        lists.push_back(list);
    }
    // One absent or empty list is enough to rule out the whole segment, as none of its frames can
    // hold the piece.
    if (missing) {
      std::fill(words, words + kSegmentWords, 0);
      continue;
    }
    // The shortest lists narrow the most for their cost; a dense one costs a pass of words.
    std::sort(lists.begin(), lists.end(),
              [](const PostingList* a, const PostingList* b) { return a->bytes() < b->bytes(); });
    size_t taken = 0;
    for (const PostingList* list : lists) {
      // Skipping a list only leaves more candidates to be checked; it doesn't lose a match. Dense
      // lists are still applied after four have been taken.
      if (!list->dense() && taken >= 4) continue;
      list->intersect(words);
      ++taken;
    }
  }
  // For longer pieces the remaining slots are only candidates: "abc bcd" has both trigrams of
  // "abcd" without containing it.
  return piece.size() == 2;
}

size_t SearchIndex::live_frames_of_file(std::string_view file_id) const {
  uint32_t ordinal = 0;
  if (!find_file(file_id, ordinal)) return 0;
  size_t count = 0;
  for (const auto& s : segments_) {
    if (s == nullptr) continue;
    // Each comparison adds 0 or 1. Dead slots keep their file ordinal, so the alive test is
    // needed.
    for (uint32_t at = 0; at < s->used; ++at) count += s->file[at] == ordinal && s->is_alive(at);
  }
  return count;
}

size_t SearchIndex::text_bytes() const {
  size_t total = 0;
  for (const auto& s : segments_) {
    if (s) total += s->arena.size() - kSearchPadding;
  }
  return total;
}

// Counts capacity, not size, so room given back by shrink shows in the result. Columns are grouped
// by element width, 8 or 4 bytes, and a column added to Segment has to join the group of its
// width.
size_t SearchIndex::other_bytes() const {
  size_t total = order_.capacity() * sizeof(uint32_t);
  for (const auto& s : segments_) {
    if (!s) continue;
    total += s->postings.held_bytes() + s->alive.capacity() * 8 + (s->arena.capacity() - s->arena.size());
    total += s->rowid.capacity() * 8 + (s->file.capacity() + s->page.capacity() + s->stamp.capacity() +
                                        s->rank.capacity() + s->name_length.capacity() + s->text_length.capacity() +
                                        s->tags_length.capacity() + s->node_length.capacity()) *
                                           4;
    total += (s->sort_order.capacity() + s->record_at.capacity() + s->name_mask.capacity() + s->text_mask.capacity() +
              s->tags_mask.capacity()) *
             8;
  }
  return total;
}

}  // namespace tessary::library
