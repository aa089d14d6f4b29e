/*
 * Finds the first place one byte string stands in another by testing whole blocks of start
 * positions at once. The three public calls go through `find`, which settles the trivial sizes and
 * then picks the 32-byte or the 16-byte loop by what the processor supports. A result is an offset
 * from the haystack's start, or npos.
 */
#include "library/index/substring.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <string_view>

namespace tessary::library {
namespace {

// Short comparisons inline; a call to memcmp costs more than they do.
inline bool same_bytes(const char* a, const char* b, size_t count) {
  if (count > 16) return std::memcmp(a, b, count) == 0;
  for (size_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Compares the needle's first and last bytes 32 (or 16) places at a time and checks the rest
// only where both match (W. Muła's SIMD substring search). `padded` haystacks may be read past
// their end, so the last block needs no slow path; others finish with memmem.
__attribute__((target("avx2"))) size_t find_avx2(const char* h, size_t n, const char* s, size_t k, bool padded) {
  const __m256i first = _mm256_set1_epi8(s[0]);
  // For k of 1 or 2, s[0] only fills the place: the k > 2 test below leaves it unused.
  const __m256i second = _mm256_set1_epi8(s[k > 2 ? 1 : 0]);
  const __m256i last = _mm256_set1_epi8(s[k - 1]);
  const size_t positions = n - k + 1;  // where the needle could start
  size_t i = 0;
  // When padded, i is at most n - k, so the last load ends at most 31 bytes past the haystack,
  // within kSearchPadding. Otherwise the loop runs only while a whole block fits.
  for (; padded ? i < positions : i + k - 1 + 32 <= n; i += 32) {
    const __m256i block_first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i));
    const __m256i block_last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i + k - 1));
    __m256i both = _mm256_and_si256(_mm256_cmpeq_epi8(first, block_first), _mm256_cmpeq_epi8(last, block_last));
    if (k > 2) {
      const __m256i block_second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i + 1));
      both = _mm256_and_si256(both, _mm256_cmpeq_epi8(second, block_second));
    }
    auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(both));
    // Drops starts whose match would run past the haystack. With n = 40 and k = 3 there are 38
    // positions, so the block at 32 keeps its low 6 bits. Shifting by 32 would be undefined, hence
    // the test.
    if (positions - i < 32) mask &= (uint32_t{1} << (positions - i)) - 1;
    while (mask != 0) {
      unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
      // Three bytes already match, leaving k - 3 from offset 2: for k = 6, bytes 2, 3 and 4.
      // Taking the lowest bit first gives the earliest match.
      if (k <= 3 || same_bytes(h + i + bit + 2, s + 2, k - 3)) return i + bit;
      mask &= mask - 1;
    }
  }
  if (padded || i >= n) return std::string_view::npos;
  // Goes on from the first untested start, so a match across the last block's edge is still found.
  const void* at = memmem(h + i, n - i, s, k);
  return at == nullptr ? std::string_view::npos : static_cast<size_t>(static_cast<const char*>(at) - h);
}

size_t find_sse2(const char* h, size_t n, const char* s, size_t k, bool padded) {
  const __m128i first = _mm_set1_epi8(s[0]);
  const __m128i last = _mm_set1_epi8(s[k - 1]);
  const size_t positions = n - k + 1;
  size_t i = 0;
  for (; padded ? i < positions : i + k - 1 + 16 <= n; i += 16) {
    const __m128i block_first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
    const __m128i block_last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + k - 1));
    auto mask = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(first, block_first), _mm_cmpeq_epi8(last, block_last))));
    if (positions - i < 16) mask &= (uint32_t{1} << (positions - i)) - 1;
    while (mask != 0) {
      unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
      if (k <= 2 || same_bytes(h + i + bit + 1, s + 1, k - 2)) return i + bit;
      mask &= mask - 1;
    }
  }
  if (padded || i >= n) return std::string_view::npos;
  const void* at = memmem(h + i, n - i, s, k);
  return at == nullptr ? std::string_view::npos : static_cast<size_t>(static_cast<const char*>(at) - h);
}

// `find_avx2` is compiled for AVX2 whatever the build targets, so it may run only where this is
// true.
const bool kHasAvx2 = __builtin_cpu_supports("avx2");

size_t find(std::string_view haystack, std::string_view needle, bool padded) {
  size_t k = needle.size();
  size_t n = haystack.size();
  // Both loops need 1 <= k <= n: they read s[k - 1], and n - k + 1 would wrap for a longer needle.
  if (k == 0) return 0;
  if (k > n) return std::string_view::npos;
  if (k == 1 && !padded) {
    const void* at = std::memchr(haystack.data(), needle[0], n);
    return at == nullptr ? std::string_view::npos : static_cast<size_t>(static_cast<const char*>(at) - haystack.data());
  }
  return kHasAvx2 ? find_avx2(haystack.data(), n, needle.data(), k, padded)
                  : find_sse2(haystack.data(), n, needle.data(), k, padded);
}

}  // namespace

bool contains(std::string_view haystack, std::string_view needle) {
  return find(haystack, needle, false) != std::string_view::npos;
}

bool contains_padded(std::string_view haystack, std::string_view needle) {
  return find(haystack, needle, true) != std::string_view::npos;
}

size_t find_padded(std::string_view haystack, std::string_view needle) { return find(haystack, needle, true); }

}  // namespace tessary::library
