#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tessary::library {

// The grams of a frame's searched text narrow a search down before any text is read: every two
// bytes in a row, and every three bytes in a row, which fall into one of 65,536 buckets. A piece
// of text can only occur in a frame that has all of the piece's grams. For a piece of two bytes
// the gram answers exactly; two trigrams sharing a bucket only let more frames through to be
// read, never fewer. (Single letters and digits are answered by the character masks below.)
inline constexpr uint32_t kBigrams = 1u << 16;
inline constexpr uint32_t kTrigramBuckets = 1u << 16;
inline constexpr uint32_t kGrams = kBigrams + kTrigramBuckets;

inline uint32_t bigram(unsigned char a, unsigned char b) { return (uint32_t{a} << 8) | b; }
inline uint32_t trigram(unsigned char a, unsigned char b, unsigned char c) {
  uint32_t key = (uint32_t{a} << 16) | (uint32_t{b} << 8) | c;
  return kBigrams + ((key * 0x9E3779B1u) >> 16);
}

// A set of grams, one bit each, with the list of those set so it can be emptied cheaply.
class GramSet {
 public:
  GramSet() : bits_(kGrams / 64 + 1, 0) {}
  // Adds every gram of `text`; none spans two texts added apart.
  void add(std::string_view text);
  const std::vector<uint32_t>& grams() const { return added_; }
  void clear();

 private:
  // Writes the gram past the end of those added and keeps it only if it is new: no branch on
  // whether it was seen, which a processor cannot guess for text.
  __attribute__((always_inline)) static void put(uint64_t* bits, uint32_t* added, size_t& count, uint32_t gram) {
    uint64_t& word = bits[gram >> 6];
    uint64_t bit = uint64_t{1} << (gram & 63);
    added[count] = gram;
    count += (word & bit) == 0;
    word |= bit;
  }
  std::vector<uint64_t> bits_;
  std::vector<uint32_t> added_;
};

// A frame's characters as 64 bits: one for each letter a–z and digit 0–9, the rest shared by all
// other bytes. A text can hold a piece only if its bits hold the piece's; for one letter or digit
// the bit answers exactly.
[[nodiscard]] uint64_t character_mask(std::string_view text);
[[nodiscard]] bool mask_is_exact(std::string_view piece);

}  // namespace tessary::library
