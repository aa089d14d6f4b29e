#include "foundation/storage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace tessary {
namespace {
using testing::ScopedEnv;
using testing::TempDir;

TEST(AppSupportDir, LiesUnderHomeLibraryApplicationSupport) {
  ScopedEnv home("HOME", "/home/designer");
  EXPECT_EQ(app_support_dir(), "/home/designer/Library/Application Support/Tessary");
}

TEST(AppSupportDir, FallsBackToTheWorkingDirectoryWithoutHome) {
  TempDir dir;
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  ScopedEnv home("HOME", nullptr);
  auto support = app_support_dir();
  std::filesystem::current_path(previous);
  EXPECT_EQ(support, std::filesystem::canonical(dir.path()) / "Library" / "Application Support" / "Tessary");
}

TEST(AppSupportDir, FallsBackToDotWhenTheWorkingDirectoryIsGone) {
  TempDir dir;
  auto previous = std::filesystem::current_path();
  auto doomed = dir.path() / "gone";
  std::filesystem::create_directory(doomed);
  std::filesystem::current_path(doomed);
  std::filesystem::remove(doomed);
  ScopedEnv home("HOME", nullptr);
  auto support = app_support_dir();
  std::filesystem::current_path(previous);
  EXPECT_EQ(support, std::filesystem::path(".") / "Library" / "Application Support" / "Tessary");
}

TEST(AppConfigDir, UsesXdgConfigHomeThenDotConfig) {
  ScopedEnv home("HOME", "/home/designer");
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(app_config_dir(), "/cfg/app.tessary.desktop");
  }
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(app_config_dir(), "/home/designer/.config/app.tessary.desktop");
}

TEST(WriteFileAtomically, CreatesFoldersAndReplacesContentWithoutLeftovers) {
  TempDir dir;
  auto file = dir.path() / "a" / "b" / "state.json";
  ASSERT_EQ(write_file_atomically(file, "first"), "");
  ASSERT_EQ(write_file_atomically(file, "second"), "");
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "second");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
}

TEST(WriteFileAtomically, ReportsTheSystemErrorWhenTheFolderCannotBeMade) {
  TempDir dir;
  std::ofstream(dir.path() / "blocker") << "x";
  EXPECT_EQ(write_file_atomically(dir.path() / "blocker" / "state.json", "{}"), "Not a directory");
}

}  // namespace
}  // namespace tessary
