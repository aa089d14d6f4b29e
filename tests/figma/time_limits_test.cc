#include "figma/time_limits.h"

#include <gtest/gtest.h>

namespace tessary::figma {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(TimeLimits, ProductLimitsPerKindOfRequest) {
  TimeLimits limits = current_time_limits();
  EXPECT_EQ(limits.me, std::nullopt);
  EXPECT_EQ(limits.file, seconds(120));
  EXPECT_EQ(limits.file_shallow, seconds(90));
  EXPECT_EQ(limits.file_nodes, seconds(90));
  EXPECT_EQ(limits.images, seconds(60));
  EXPECT_EQ(limits.team_projects, seconds(60));
  EXPECT_EQ(limits.project_files, seconds(60));
  EXPECT_EQ(limits.image_download, seconds(30));
  EXPECT_EQ(limits.session_request, seconds(120));
  EXPECT_EQ(limits.code_exchange, std::nullopt);
}

TEST(TimeLimits, ScopedOverrideIsUndoneAfterwards) {
  {
    TimeLimits shorter;
    shorter.images = milliseconds(5);
    ScopedTimeLimits scope(shorter);
    EXPECT_EQ(current_time_limits().images, milliseconds(5));
  }
  EXPECT_EQ(current_time_limits().images, seconds(60));
}

}  // namespace
}  // namespace tessary::figma
