#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessary {

// Asks the kernel to back a large buffer with huge pages and faults the range in with one call:
// touching fresh memory page by page dominates the cost of taking in a large payload. Small
// buffers are left alone.
void advise_huge_pages(std::string& buffer);

// Makes room for `more` bytes past the end of `buffer`, at least doubling its capacity when it
// grows, with large buffers backed by huge pages as above.
void make_room(std::string& buffer, size_t more);

// The same for a buffer whose bytes arrive from outside: the room is backed by huge pages but
// not faulted in ahead, so memory is taken only as bytes land in it.
void make_room_as_bytes_arrive(std::string& buffer, size_t more);

}  // namespace tessary
