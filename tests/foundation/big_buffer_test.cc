#include "foundation/big_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace tessary {
namespace {

TEST(MakeRoom, KeepsTheTextAndLeavesRoomPastItsEnd) {
  // Small buffers, and large ones that huge pages back (past 4 MiB of capacity).
  for (size_t size : {size_t{0}, size_t{10}, size_t{3} << 20, size_t{9} << 20}) {
    std::string text(size, 'x');
    for (size_t i = 0; i < size; i += 4093) text[i] = static_cast<char>('a' + i % 26);
    const std::string before = text;
    size_t capacity = text.capacity();
    make_room(text, 1 << 20);
    EXPECT_EQ(text, before) << size;
    EXPECT_GE(text.capacity() - text.size(), size_t{1} << 20) << size;
    EXPECT_GE(text.capacity(), 2 * capacity) << size;
    // Room that is already there is left as it is.
    const char* data = text.data();
    make_room(text, 1 << 10);
    EXPECT_EQ(text.data(), data) << size;
  }
}

}  // namespace
}  // namespace tessary
