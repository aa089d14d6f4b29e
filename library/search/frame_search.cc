#include "library/search/frame_search.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>

#include "library/index/grams.h"
#include "library/index/substring.h"
#include "library/index/text_fold.h"

namespace tessary::library {
namespace {

constexpr std::array<uint32_t, 6> kWeights = {120, 80, 45, 30, 25, 35};
constexpr std::array<const char*, 6> kLabels = {"exact frame", "frame", "page", "file", "text", "tag"};
// Below this many busy words a second thread costs more than it saves.
constexpr size_t kParallelWords = 256;
constexpr size_t kCancelCheckWords = 64;

using Bits = std::vector<uint64_t>;
using Fields = SearchIndex::Fields;

// Runs `part(first_word, end_word)` over [0, words), in two halves on two threads when it pays.
template <typename Part>
void over_words(size_t words, size_t busy_words, Part part) {
  if (busy_words < kParallelWords || std::thread::hardware_concurrency() < 2) {
    part(size_t{0}, words);
    return;
  }
  size_t middle = words / 2;
  std::thread helper([&] { part(middle, words); });
  part(size_t{0}, middle);
  helper.join();
}

size_t busy_words(const Bits& bits) {
  size_t busy = 0;
  for (uint64_t word : bits) busy += word != 0;
  return busy;
}

// Calls `visit(slot)` for every set bit of words [first, end); false when cancelled.
template <typename Visit>
bool for_each_bit(const Bits& bits, size_t first, size_t end, const SearchCancel& cancel, Visit visit) {
  for (size_t w = first; w < end; ++w) {
    if ((w - first) % kCancelCheckWords == 0 && cancel.cancelled()) return false;
    uint64_t word = bits[w];
    while (word != 0) {
      visit(static_cast<uint32_t>(w * 64 + static_cast<size_t>(__builtin_ctzll(word))));
      word &= word - 1;
    }
  }
  return true;
}

// Visits every set bit, on two threads when there are many; false when cancelled.
template <typename Visit>
bool for_each_bit_parallel(const Bits& bits, const SearchCancel& cancel, Visit visit) {
  std::atomic<bool> finished = true;
  over_words(bits.size(), busy_words(bits), [&](size_t first, size_t end) {
    if (!for_each_bit(bits, first, end, cancel, visit)) finished.store(false);
  });
  return finished.load();
}

void set_bit(Bits& bits, uint32_t slot) { bits[slot >> 6] |= uint64_t{1} << (slot & 63); }
bool bit(const Bits& bits, uint32_t slot) { return (bits[slot >> 6] >> (slot & 63)) & 1; }

// The bytes of `text` from `from` as a memory entry keeps them.
uint32_t bytes_after(std::string_view text, size_t from) {
  size_t count = std::min(PieceMemory::kAhead, text.size() - std::min(text.size(), from));
  uint32_t ahead = static_cast<uint32_t>(count) << 24;
  for (size_t i = 0; i < count; ++i) ahead |= uint32_t{static_cast<unsigned char>(text[from + i])} << (8 * i);
  return ahead;
}

// Whether the kept bytes begin with `typed`; gives the bytes kept after those.
bool ahead_begins_with(uint32_t ahead, std::string_view typed, uint32_t& rest) {
  size_t known = ahead >> 24;
  if (typed.size() > known) return false;
  for (size_t i = 0; i < typed.size(); ++i) {
    if (((ahead >> (8 * i)) & 0xFF) != static_cast<unsigned char>(typed[i])) return false;
  }
  size_t left = known - typed.size();
  rest = (static_cast<uint32_t>(left) << 24) | ((ahead & 0xFFFFFF) >> (8 * typed.size()));
  return true;
}

// Where a piece holds in frames' own fields: name, text and tags apart.
struct FieldHits {
  Bits name, text, tags;
};

// Finds the piece in the text of each candidate, reading on from where a piece it holds stood
// when memory has one. `considered` are the frames asked about, `candidates` those of them
// whose grams allow the piece.
bool find_in_texts(const SearchIndex& index, std::string_view piece, const Bits& considered, const Bits& candidates,
                   Bits& found, PieceMemory* memory, const SearchCancel& cancel) {
  const PieceMemory::Entry* known = memory != nullptr ? memory->within(piece) : nullptr;
  const size_t shift = known != nullptr ? piece.find(known->piece) : 0;
  // The bytes typed after the known piece, when it starts the new one and they are few.
  std::string_view typed = known != nullptr && shift == 0 ? piece.substr(known->piece.size()) : std::string_view();
  bool typed_ahead = known != nullptr && shift == 0 && typed.size() <= PieceMemory::kAhead;
  PieceMemory::Entry entry = memory != nullptr ? memory->fresh_entry(index.slot_words() * 64) : PieceMemory::Entry{};
  if (memory == nullptr) {
    entry.first_at.assign(index.slot_words() * 64, PieceMemory::kUnknown);
    entry.ahead.assign(index.slot_words() * 64, 0);
  }
  entry.piece = std::string(piece);
  for_each_bit(considered, 0, considered.size(), SearchCancel{},
               [&](uint32_t slot) { entry.first_at[slot] = PieceMemory::kAbsent; });
  found.assign(candidates.size(), 0);
  const uint64_t mask = character_mask(piece);
  bool finished = for_each_bit_parallel(candidates, cancel, [&](uint32_t slot) {
    if ((index.text_mask(slot) & mask) != mask) return;
    size_t from = 0;
    if (known != nullptr) {
      uint32_t before = known->first_at[slot];
      if (before == PieceMemory::kAbsent) return;  // a piece it holds is not there
      if (before != PieceMemory::kUnknown) {
        from = before >= shift ? before - shift : 0;
        // Typing on: the bytes kept after the shorter piece tell whether the longer one stands
        // there too, without reading the text.
        uint32_t rest = 0;
        if (typed_ahead && ahead_begins_with(known->ahead[slot], typed, rest)) {
          entry.first_at[slot] = before;
          entry.ahead[slot] = rest;
          if ((rest >> 24) == 0 && !typed.empty()) {
            entry.ahead[slot] = bytes_after(index.text(slot), before + piece.size());
          }
          set_bit(found, slot);
          return;
        }
      }
    }
    std::string_view text = index.text(slot);
    if (from >= text.size()) return;
    size_t at = find_padded(text.substr(from), piece);
    if (at == std::string_view::npos) return;
    at += from;
    entry.first_at[slot] = static_cast<uint32_t>(at);
    entry.ahead[slot] = bytes_after(text, at + piece.size());
    set_bit(found, slot);
  });
  if (finished && memory != nullptr) memory->keep(std::move(entry));
  return finished;
}

bool field_holds(std::string_view field, uint64_t field_mask, std::string_view piece, uint64_t piece_mask) {
  if ((field_mask & piece_mask) != piece_mask) return false;
  return mask_is_exact(piece) || contains_padded(field, piece);
}

// Where a piece holds in the fields of the frames `considered`: names and tags read wherever
// their grams allow (they are short), texts answered by grams or masks when they can, else read.
bool match_piece(const SearchIndex& index, std::string_view piece, const Bits& considered, FieldHits& out,
                 PieceMemory* memory, const SearchCancel& cancel) {
  Bits in_text = considered;
  Bits in_labels = considered;
  bool text_exact = mask_is_exact(piece);
  if (piece.size() >= 2) {
    text_exact = index.narrow_by_grams(piece, Fields::kText, in_text);
    index.narrow_by_grams(piece, Fields::kLabels, in_labels);
  }
  out.name.assign(considered.size(), 0);
  out.tags.assign(considered.size(), 0);
  const uint64_t mask = character_mask(piece);
  bool finished = for_each_bit_parallel(in_labels, cancel, [&](uint32_t slot) {
    if (field_holds(index.name(slot), index.name_mask(slot), piece, mask)) set_bit(out.name, slot);
    if (field_holds(index.tags(slot), index.tags_mask(slot), piece, mask)) set_bit(out.tags, slot);
  });
  if (!finished) return false;
  if (!text_exact) return find_in_texts(index, piece, considered, in_text, out.text, memory, cancel);
  out.text = std::move(in_text);
  if (piece.size() == 1) {
    for_each_bit(out.text, 0, out.text.size(), SearchCancel{}, [&](uint32_t slot) {
      if ((index.text_mask(slot) & mask) == 0) out.text[slot >> 6] &= ~(uint64_t{1} << (slot & 63));
    });
  }
  return !cancel.cancelled();
}

// 1 for each page (or file) whose folded name holds the piece.
template <typename Named>
std::vector<uint8_t> names_holding(const std::vector<Named>& named, std::string_view piece) {
  std::vector<uint8_t> holds(named.size(), 0);
  for (size_t i = 0; i < named.size(); ++i) holds[i] = contains(named[i].folded_name, piece) ? 1 : 0;
  return holds;
}

// Stable order by relevance, highest first; hits arrive in listing order.
void order_by_relevance(std::vector<SearchHit>& hits) {
  uint32_t top = 0;
  for (const auto& hit : hits) top = std::max(top, hit.relevance);
  std::vector<size_t> start(top + 2, 0);
  for (const auto& hit : hits) ++start[top - hit.relevance + 1];
  for (size_t level = 1; level < start.size(); ++level) start[level] += start[level - 1];
  std::vector<SearchHit> ordered(hits.size());
  for (const auto& hit : hits) ordered[start[top - hit.relevance]++] = hit;
  hits = std::move(ordered);
}

void fill_page_names(const SearchIndex& index, std::vector<SearchHit>& hits) {
  for (SearchHit& hit : hits) hit.page_name = index.pages()[index.page_of(hit.slot)].name_ordinal;
}

struct Term {
  std::string_view text;
  uint32_t repeats = 1;
  Bits own;  // frames without q in their own fields that hold the term there
  std::vector<uint8_t> page_holds, file_holds;
};

}  // namespace

void PieceMemory::use_for(uint64_t version, const std::string& scope) {
  if (version == version_ && scope == scope_) return;
  version_ = version;
  scope_ = scope;
  for (auto& entry : entries_) spare_.push_back(std::move(entry));
  entries_.clear();
  // Room for a library of another size is not worth keeping.
  if (spare_.size() > kKept) spare_.resize(kKept);
}

const PieceMemory::Entry* PieceMemory::within(std::string_view piece) const {
  const Entry* best = nullptr;
  for (const Entry& entry : entries_) {
    if (entry.piece.size() > piece.size() || piece.find(entry.piece) == std::string_view::npos) continue;
    if (best == nullptr || entry.piece.size() > best->piece.size()) best = &entry;
  }
  return best;
}

void PieceMemory::keep(Entry entry) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->piece == entry.piece) {
      spare_.push_back(std::move(*it));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  entries_.insert(entries_.begin(), std::move(entry));
  if (entries_.size() > kKept) {
    spare_.push_back(std::move(entries_.back()));
    entries_.pop_back();
  }
}

PieceMemory::Entry PieceMemory::fresh_entry(size_t slots) {
  Entry entry;
  if (!spare_.empty()) {
    entry = std::move(spare_.back());
    spare_.pop_back();
  }
  entry.first_at.assign(slots, kUnknown);
  entry.ahead.assign(slots, 0);
  return entry;
}

double hit_score(const SearchIndex& index, const SearchHit& hit) {
  if (hit.labels == kRecent) return 1;
  return static_cast<double>(hit.relevance) + index.recency(hit.slot);
}

std::string labels_json(uint8_t labels) {
  if (labels == kRecent) return "[\"recent\"]";
  std::string out = "[";
  for (size_t i = 0; i < kLabels.size(); ++i) {
    if ((labels & (1u << i)) == 0) continue;
    if (out.size() > 1) out.push_back(',');
    out.append("\"").append(kLabels[i]).append("\"");
  }
  out.push_back(']');
  return out;
}

std::optional<std::vector<SearchHit>> search_frames(const SearchIndex& index, std::string_view query,
                                                    const SearchScope& scope, SearchCancel cancel,
                                                    PieceMemory* memory) {
  Bits universe;
  index.live_slots(scope.file_in_scope, universe);
  std::vector<SearchHit> hits;
  const std::string q = fold_text(query);
  if (q.empty()) {
    for (uint32_t slot : index.listing()) {
      if (bit(universe, slot)) hits.push_back({slot, 1, 0, kRecent});
    }
    fill_page_names(index, hits);
    return hits;
  }

  FieldHits fields;
  if (!match_piece(index, q, universe, fields, memory, cancel)) return std::nullopt;
  const std::vector<uint8_t> page_holds_q = names_holding(index.pages(), q);
  const std::vector<uint8_t> file_holds_q = names_holding(index.files(), q);

  // Where q stands in a field every term does; the terms are looked for in the other frames.
  const std::vector<std::string_view> all_terms = split_terms(q);
  std::vector<Term> terms;
  for (std::string_view text : all_terms) {
    auto known = std::find_if(terms.begin(), terms.end(), [&](const Term& t) { return t.text == text; });
    if (known != terms.end()) {
      ++known->repeats;
    } else {
      terms.push_back({text, 1, {}, {}, {}});
    }
  }
  Bits without_q = universe;
  for (size_t w = 0; w < universe.size(); ++w) without_q[w] &= ~(fields.name[w] | fields.text[w] | fields.tags[w]);
  for (Term& term : terms) {
    term.own.assign(universe.size(), 0);
    if (term.text != q) {  // a frame without q in its fields has no term that is q there
      FieldHits found;
      if (!match_piece(index, term.text, without_q, found, memory, cancel)) return std::nullopt;
      for (size_t w = 0; w < universe.size(); ++w) term.own[w] = found.name[w] | found.text[w] | found.tags[w];
    }
    term.page_holds = names_holding(index.pages(), term.text);
    term.file_holds = names_holding(index.files(), term.text);
  }
  const auto term_count = static_cast<uint32_t>(all_terms.size());
  // Each page's and file's part: bit 0 for q, bit 1 + t for term t.
  auto name_bits = [&](const std::vector<uint8_t>& holds_q, auto term_holds) {
    std::vector<uint32_t> bits(holds_q.size(), 0);
    for (size_t i = 0; i < holds_q.size(); ++i) {
      bits[i] = holds_q[i];
      for (size_t t = 0; t < terms.size() && t < 31; ++t) bits[i] |= uint32_t{term_holds(terms[t])[i]} << (t + 1);
    }
    return bits;
  };
  const std::vector<uint32_t> page_bits = name_bits(
      page_holds_q, [](const Term& t) -> const auto& { return t.page_holds; });
  const std::vector<uint32_t> file_bits = name_bits(
      file_holds_q, [](const Term& t) -> const auto& { return t.file_holds; });

  // Every slot's relevance and labels, in slot order (the fields lie in that order), then the
  // hits in listing order.
  std::vector<uint16_t> own_relevance;
  std::vector<uint8_t> own_labels;
  std::vector<uint16_t>& relevance_of = memory != nullptr ? memory->relevance_of : own_relevance;
  std::vector<uint8_t>& labels_of = memory != nullptr ? memory->labels_of : own_labels;
  relevance_of.assign(index.slot_words() * 64, 0);
  labels_of.assign(index.slot_words() * 64, 0);
  over_words(index.segment_count(), index.segment_count() * 1024, [&](size_t first, size_t end) {
    for (size_t number = first; number < end; ++number) {
      SearchIndex::SegmentView view = index.segment_view(static_cast<uint32_t>(number));
      const uint32_t base = static_cast<uint32_t>(number) << SearchIndex::kSegmentBits;
      for (uint32_t at = 0; at < view.used; ++at) {
        const uint32_t slot = base + at;
        if (!bit(universe, slot)) continue;
        const uint32_t names = page_bits[view.page[at]] | file_bits[view.file[at]];
        uint8_t labels = 0;
        if (bit(fields.name, slot)) labels |= view.name_length[at] == q.size() ? kExactName | kName : kName;
        if (page_bits[view.page[at]] & 1) labels |= kPage;
        if (file_bits[view.file[at]] & 1) labels |= kFile;
        if (bit(fields.text, slot)) labels |= kText;
        if (bit(fields.tags, slot)) labels |= kTags;
        uint32_t occurring = 0;
        if (labels != 0) {
          occurring = term_count;
        } else {
          for (size_t t = 0; t < terms.size(); ++t) {
            bool named = t < 31 ? (names >> (t + 1)) & 1 : false;
            if (bit(terms[t].own, slot) || named) occurring += terms[t].repeats;
          }
        }
        uint32_t relevance = 0;
        for (size_t i = 0; i < kWeights.size(); ++i) {
          if (labels & (1u << i)) relevance += kWeights[i];
        }
        if (occurring == term_count) relevance += 18 * term_count;
        if (occurring > 0) relevance += 8 * occurring;
        relevance_of[slot] = static_cast<uint16_t>(std::min<uint32_t>(relevance, UINT16_MAX));
        labels_of[slot] = labels;
      }
    }
  });
  if (cancel.cancelled()) return std::nullopt;
  size_t count = 0;
  for (uint16_t relevance : relevance_of) count += relevance > 0;
  hits.reserve(count);
  for (uint32_t slot : index.listing()) {
    if (relevance_of[slot] > 0) hits.push_back({slot, relevance_of[slot], 0, labels_of[slot]});
  }

  if (index.recency_follows_listing()) {
    order_by_relevance(hits);
    fill_page_names(index, hits);
  } else {
    std::stable_sort(hits.begin(), hits.end(),
                     [&](const SearchHit& a, const SearchHit& b) { return hit_score(index, a) > hit_score(index, b); });
    fill_page_names(index, hits);
  }
  return hits;
}

}  // namespace tessary::library
