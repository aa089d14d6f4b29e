#include "foundation/big_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace tessary {

namespace {

// Backs the buffer's whole pages with huge pages and, when `populate`, faults them in at once.
void advise(std::string& buffer, bool populate) {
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
  if (populate) ::madvise(reinterpret_cast<void*>(aligned_start), aligned_end - aligned_start, MADV_POPULATE_WRITE);
}

void grow(std::string& buffer, size_t more, bool populate) {
  if (buffer.capacity() - buffer.size() >= more) return;
  // The new buffer is advised (and faulted in) before the text moves over: copied into fresh
  // memory, the text would fault it in a small page at a time.
  std::string bigger;
  bigger.reserve(std::max(buffer.capacity() * 2, buffer.size() + more));
  advise(bigger, populate);
  bigger.append(buffer);
  buffer.swap(bigger);
}

}  // namespace

void advise_huge_pages(std::string& buffer) { advise(buffer, /*populate=*/true); }

void make_room(std::string& buffer, size_t more) { grow(buffer, more, /*populate=*/true); }

void make_room_as_bytes_arrive(std::string& buffer, size_t more) { grow(buffer, more, /*populate=*/false); }

}  // namespace tessary
