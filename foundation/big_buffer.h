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
// grows (though not past `at_most`, unless `more` needs it), with large buffers backed by huge
// pages as above.
void make_room(std::string& buffer, size_t more, size_t at_most = SIZE_MAX);

}  // namespace tessary
