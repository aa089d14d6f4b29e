#include "foundation/big_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace tessary {

void advise_huge_pages(std::string& buffer) {
  constexpr uintptr_t kHuge = 2u << 20;
  if (buffer.capacity() < 2 * kHuge) return;
  auto start = reinterpret_cast<uintptr_t>(buffer.data());
  uintptr_t end = start + buffer.capacity();
  uintptr_t aligned_start = (start + kHuge - 1) & ~(kHuge - 1);
  uintptr_t aligned_end = end & ~(kHuge - 1);
  if (aligned_end <= aligned_start) return;
  // Advice only: failure (no transparent huge pages) changes nothing.
  ::madvise(reinterpret_cast<void*>(aligned_start), aligned_end - aligned_start, MADV_HUGEPAGE);
  // Fault the whole range in with one call rather than one trap per page as bytes arrive.
  ::madvise(reinterpret_cast<void*>(aligned_start), aligned_end - aligned_start, MADV_POPULATE_WRITE);
}

void make_room(std::string& buffer, size_t more, size_t at_most) {
  if (buffer.capacity() - buffer.size() >= more) return;
  // The new buffer is faulted in before the text moves over: copied into fresh memory, the
  // text would fault it in a small page at a time.
  std::string bigger;
  bigger.reserve(std::max(std::min(buffer.capacity() * 2, at_most), buffer.size() + more));
  advise_huge_pages(bigger);
  bigger.append(buffer);
  buffer.swap(bigger);
}

}  // namespace tessary
