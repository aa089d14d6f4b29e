/*
 * Pins the gradient picked for a node id without a thumbnail, and the way file and frame row ids
 * are joined from their parts.
 */
#include "library/store/ids.h"

#include <gtest/gtest.h>

#include "library/store/placeholder.h"

namespace tessary::library {
namespace {

TEST(Ids, PlaceholderColoursFollowTheNodeIdsLengthAndFirstCharacter) {
  // Length 3 plus '1' (49) is 52, and 52 % 6 = 4.
  EXPECT_EQ(placeholder_thumb("1:1"), "linear-gradient(135deg, #c4b5fd, #111827 72%)");
  EXPECT_EQ(placeholder_thumb("12:34"), "linear-gradient(135deg, #6ee7b7, #111827 72%)");
  // An empty id sums to 0, so it shares its colour with "12:34", where 5 + 49 = 54 also leaves 0.
  EXPECT_EQ(placeholder_thumb(""), "linear-gradient(135deg, #6ee7b7, #111827 72%)");
  // "😀" is two UTF-16 units whose first is 0xD83D: (2 + 55357) % 6 = 3.
  EXPECT_EQ(placeholder_thumb("😀"), "linear-gradient(135deg, #fcd34d, #111827 72%)");
  EXPECT_EQ(file_row_id("workspace-1", "KEY"), "file-workspace-1-KEY");
  EXPECT_EQ(node_row_id("file-w-k", "1:2"), "file-w-k-1:2");
}

}  // namespace
}  // namespace tessary::library
