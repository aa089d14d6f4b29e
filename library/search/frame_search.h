#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/index/search_index.h"

namespace tessary::library {

// The whole-query tests, as bits in label order: "exact frame", "frame", "page", "file",
// "text", "tag". kRecent marks every result of an empty query.
inline constexpr uint8_t kExactName = 1, kName = 2, kPage = 4, kFile = 8, kText = 16, kTags = 32;
inline constexpr uint8_t kRecent = 0xFF;

struct SearchHit {
  uint32_t slot;
  uint32_t relevance;
  uint32_t page_name;  // the ordinal of its page's name, for the page tabs
  uint8_t labels;
};

// What a search asks: the text as typed, and which files are in scope (by ordinal).
struct SearchScope {
  std::vector<uint8_t> file_in_scope;
};

// Tells a running search that a newer one wants its place.
struct SearchCancel {
  const std::atomic<uint64_t>* latest = nullptr;
  uint64_t mine = 0;
  bool cancelled() const { return latest != nullptr && latest->load(std::memory_order_relaxed) != mine; }
};

// Where pieces of earlier searches first stood in each frame's text, and the bytes that
// followed there, so that a search for a longer piece holding one of them reads on from there
// instead of from the start: typing on mostly confirms the longer piece where the shorter one
// stood, without reading the text at all. Kept for one index version and one scope; used by one
// search at a time.
class PieceMemory {
 public:
  static constexpr uint32_t kAbsent = UINT32_MAX;
  static constexpr uint32_t kUnknown = UINT32_MAX - 1;
  // Up to three bytes after the piece, in the low bytes, and how many of them are known (the
  // text may end sooner) in the high byte.
  static constexpr size_t kAhead = 3;
  struct Entry {
    std::string piece;
    std::vector<uint32_t> first_at;  // by slot; kAbsent where it does not occur, kUnknown unread
    std::vector<uint32_t> ahead;
  };

  // Forgets everything unless it was kept for this version and scope.
  void use_for(uint64_t version, const std::string& scope);
  // The longest piece kept that `piece` holds, if any.
  const Entry* within(std::string_view piece) const;
  void keep(Entry entry);
  // An entry to fill for a new piece, reusing the room of one let go.
  Entry fresh_entry(size_t slots);

  // Room a search reuses from one to the next: fresh memory costs a fault per page.
  std::vector<uint16_t> relevance_of;
  std::vector<uint8_t> labels_of;

 private:
  static constexpr size_t kKept = 4;
  uint64_t version_ = 0;
  std::string scope_;
  std::vector<Entry> entries_;  // newest first
  std::vector<Entry> spare_;
};

// Scores every frame in scope against the query, as the interface's search does: weighted
// whole-query tests on name, page, file, text and tags, then the terms anywhere, and the
// recency bonus for ties. The hits come in result order: best first, equal scores in listing
// order; an empty query gives every frame in listing order. Nothing when cancelled.
[[nodiscard]] std::optional<std::vector<SearchHit>> search_frames(const SearchIndex& index, std::string_view query,
                                                                  const SearchScope& scope, SearchCancel cancel,
                                                                  PieceMemory* memory = nullptr);

// A hit's score: relevance plus the recency bonus, or 1 for an empty query's results.
[[nodiscard]] double hit_score(const SearchIndex& index, const SearchHit& hit);

// The labels of a hit, in order, as JSON text (["exact frame","frame"], ["recent"]).
[[nodiscard]] std::string labels_json(uint8_t labels);

}  // namespace tessary::library
