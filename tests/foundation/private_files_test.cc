/*
 * Checks that the app's files are readable by their owner alone, both those already on disk and
 * those written later, and where the runtime folder lies. Modes are read back from real files in a
 * temporary folder.
 */
#include "foundation/private_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "foundation/storage.h"
#include "tests/support/temp_dir.h"

namespace tessary {
namespace {
using testing::TempDir;

// Uses lstat, so a symbolic link would report its own mode and not its target's. The mask drops
// the file type bits and keeps the permissions.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(PrivateFiles, WhatEarlierVersionsLeftOpenIsTightenedAndLinksAreLeftAlone) {
  TempDir dir;
  auto root = dir.path() / "Tessary";
  std::filesystem::create_directories(root / "thumbnails");
  std::ofstream(root / "window-state.json") << "{}";
  std::ofstream(root / "thumbnails" / "a.jpg") << "x";
  std::ofstream(dir.path() / "outside.txt") << "not ours to change";
  ::chmod(root.c_str(), 0755);
  ::chmod((root / "thumbnails").c_str(), 0775);
  ::chmod((root / "window-state.json").c_str(), 0644);
  ::chmod((root / "thumbnails" / "a.jpg").c_str(), 0666);
  ::chmod((dir.path() / "outside.txt").c_str(), 0644);
  // The link lies inside the tree but leads out of it: following it would change a file that the
  // tree does not own.
  std::filesystem::create_symlink(dir.path() / "outside.txt", root / "link.txt");

  // Four entries changed: the root, `thumbnails` and the two files. The link is not counted.
  EXPECT_EQ(make_tree_private(root), 4u);
  EXPECT_EQ(mode_of(root), 0700u);
  EXPECT_EQ(mode_of(root / "thumbnails"), 0700u);
  EXPECT_EQ(mode_of(root / "window-state.json"), 0600u);
  EXPECT_EQ(mode_of(root / "thumbnails" / "a.jpg"), 0600u);
  EXPECT_EQ(mode_of(dir.path() / "outside.txt"), 0644u) << "a link's target is not the app's";
  EXPECT_EQ(make_tree_private(root), 0u) << "a tight tree is left as it is";
  EXPECT_EQ(make_tree_private(dir.path() / "missing"), 0u);
}

TEST(PrivateFiles, FilesWrittenAfterwardsAreTheOwnersOnly) {
  // Has to come before the write, since it affects only what is created afterwards.
  keep_new_files_private();
  TempDir dir;
  // The folder `new` does not exist yet, so the write has to create it and its mode can be checked
  // as well.
  auto file = dir.path() / "new" / "state.json";
  ASSERT_EQ(write_file_atomically(file, "{}"), "");
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(file.parent_path()), 0700u);
}

TEST(AppRuntimeDir, IsTheRuntimeFolderOrTheSupportFolder) {
  // HOME is fixed because the support folder, used when there is no runtime folder, is derived
  // from it.
  testing::ScopedEnv home("HOME", "/home/designer");
  {
    testing::ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1000");
    EXPECT_EQ(app_runtime_dir(), "/run/user/1000/tessary");
  }
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  EXPECT_EQ(app_runtime_dir(), app_support_dir());
}

}  // namespace
}  // namespace tessary
