/*
 * Collects the distinct byte pairs and bucketed triples of a text, and boils a text's bytes down
 * to a 64-bit mask. Several calls to GramSet's add gather one set, until clear empties it for the
 * next.
 */
#include "library/index/grams.h"

#include <array>

namespace tessary::library {
namespace {

constexpr std::array<uint64_t, 256> make_character_bits() {
  std::array<uint64_t, 256> bits{};
  for (int byte = 0; byte < 256; ++byte) {
    // Letters a to z take bits 0 to 25, digits 26 to 35, and other bytes share 36 to 63: a blank,
    // 32, gives 36 + 4 = 40.
    int bit = byte >= 'a' && byte <= 'z' ? byte - 'a' : byte >= '0' && byte <= '9' ? 26 + (byte - '0') : 36 + byte % 28;
    bits[static_cast<size_t>(byte)] = uint64_t{1} << bit;
  }
  return bits;
}
constexpr std::array<uint64_t, 256> kCharacterBits = make_character_bits();

}  // namespace

void GramSet::add(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  if (n < 2) return;
  size_t count = added_.size();
  // A text of n bytes has at most 2n - 3 grams, and put writes a slot even for a gram already
  // seen.
  added_.resize(count + 2 * n);
  uint64_t* bits = bits_.data();
  uint32_t* added = added_.data();
  for (size_t i = 0; i + 2 < n; ++i) {
    put(bits, added, count, bigram(bytes[i], bytes[i + 1]));
    put(bits, added, count, trigram(bytes[i], bytes[i + 1], bytes[i + 2]));
  }
  put(bits, added, count, bigram(bytes[n - 2], bytes[n - 1]));
  added_.resize(count);
}

void GramSet::clear() {
  for (uint32_t gram : added_) bits_[gram >> 6] = 0;
  added_.clear();
}

uint64_t character_mask(std::string_view text) {
  uint64_t mask = 0;
  for (char c : text) mask |= kCharacterBits[static_cast<unsigned char>(c)];
  return mask;
}

bool mask_is_exact(std::string_view piece) {
  return piece.size() == 1 && ((piece[0] >= 'a' && piece[0] <= 'z') || (piece[0] >= '0' && piece[0] <= '9'));
}

}  // namespace tessary::library
