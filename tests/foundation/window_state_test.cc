#include "foundation/window_state.h"

#include <gtest/gtest.h>

#include <fstream>

#include "foundation/storage.h"
#include "tests/support/temp_dir.h"

namespace tessary {
namespace {
using testing::ScopedEnv;
using testing::TempDir;

// A window as a plain record: what the shell would report and what it was asked to do.
struct RecordedWindow : WindowHandle {
  std::optional<std::pair<uint32_t, uint32_t>> size{{1180, 820}};
  std::optional<std::pair<int32_t, int32_t>> position{{120, 64}};
  std::vector<std::string> calls;

  std::optional<std::pair<uint32_t, uint32_t>> outer_size() override { return size; }
  std::optional<std::pair<int32_t, int32_t>> outer_position() override { return position; }
  void set_size(uint32_t w, uint32_t h) override {
    calls.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
  }
  void set_position(int32_t x, int32_t y) override {
    calls.push_back("move " + std::to_string(x) + "," + std::to_string(y));
  }
};

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

struct RestoreCase {
  const char* file;
  std::vector<std::string> calls;
};

class RestoreWindowState : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestoreWindowState, AppliesBoundsAndDefaults) {
  TempDir home;
  ScopedEnv env("HOME", home.path().c_str());
  auto file = app_support_dir() / "window-state.json";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << GetParam().file;
  RecordedWindow window;
  restore_window_state(window);
  EXPECT_EQ(window.calls, GetParam().calls) << GetParam().file;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RestoreWindowState,
    ::testing::Values(RestoreCase{R"({"height":820,"width":1180,"x":120,"y":64})", {"size 1180x820", "move 120,64"}},
                      RestoreCase{R"({"width":500,"height":400})", {"size 640x560", "move 0,0"}},
                      RestoreCase{R"({"width":1400.7,"height":900})", {"size 1400x900", "move 0,0"}},
                      RestoreCase{R"({"width":1200,"height":800,"x":-1920,"y":-300})",
                                  {"size 1200x800", "move -1920,-300"}},
                      RestoreCase{R"({"width":1200,"height":800,"x":10.5,"y":"64"})", {"size 1200x800", "move 0,0"}},
                      RestoreCase{R"({"width":"wide","height":null})", {"size 1180x820", "move 0,0"}},
                      RestoreCase{R"({"width":-5000,"height":-1})", {"size 640x560", "move 0,0"}},
                      RestoreCase{R"({"width":1e12,"height":5000000000})", {"size 4294967295x4294967295", "move 0,0"}},
                      // x beyond 32 bits keeps its low 32 bits; beyond 64 bits it is not an integer that fits.
                      RestoreCase{R"({"width":1000,"height":700,"x":4294967396,"y":18446744073709551615})",
                                  {"size 1000x700", "move 100,0"}},
                      RestoreCase{R"({"width":1000,"height":700,"x":-4294967396})", {"size 1000x700", "move -100,0"}},
                      RestoreCase{R"([1,2])", {"size 1180x820", "move 0,0"}},
                      RestoreCase{R"({"width":1000,"height":700,"extra":true})", {"size 1000x700", "move 0,0"}},
                      RestoreCase{"", {}}, RestoreCase{R"({"width":1000,"hei)", {}}, RestoreCase{"not json", {}}));

TEST(RestoreWindowStateMissing, LeavesTheWindowAlone) {
  TempDir home;
  ScopedEnv env("HOME", home.path().c_str());
  RecordedWindow window;
  restore_window_state(window);
  EXPECT_TRUE(window.calls.empty());
  EXPECT_FALSE(std::filesystem::exists(app_support_dir())) << "restoring never creates the folder";
}

TEST(SaveWindowState, WritesCompactAlphabeticalJson) {
  TempDir home;
  ScopedEnv env("HOME", home.path().c_str());
  RecordedWindow window;
  window.size = {{1400, 900}};
  window.position = {{-1920, 64}};
  save_window_state(window);
  EXPECT_EQ(read_text(app_support_dir() / "window-state.json"), R"({"height":900,"width":1400,"x":-1920,"y":64})");
  window.size = {{1500, 950}};
  save_window_state(window);
  EXPECT_EQ(read_text(app_support_dir() / "window-state.json"), R"({"height":950,"width":1500,"x":-1920,"y":64})");
}

TEST(SaveWindowState, WritesNothingWhenTheWindowCannotBeAsked) {
  TempDir home;
  ScopedEnv env("HOME", home.path().c_str());
  RecordedWindow no_size;
  no_size.size.reset();
  save_window_state(no_size);
  RecordedWindow no_position;
  no_position.position.reset();
  save_window_state(no_position);
  EXPECT_FALSE(std::filesystem::exists(app_support_dir() / "window-state.json"));
}

TEST(SaveWindowState, ReportsAFailedWriteOnStandardError) {
  TempDir home;
  ScopedEnv env("HOME", home.path().c_str());
  std::filesystem::create_directories(home.path() / "Library");
  std::ofstream(home.path() / "Library" / "Application Support") << "a file where the folder should be";
  RecordedWindow window;
  ::testing::internal::CaptureStderr();
  save_window_state(window);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Tessary could not save window state: Not a directory\n");
}

TEST(SaveThenRestore, RoundTripsTheGeometry) {
  TempDir home;
  ScopedEnv env("HOME", home.path().c_str());
  RecordedWindow saved;
  saved.size = {{1333, 777}};
  saved.position = {{-5, 2000}};
  save_window_state(saved);
  RecordedWindow restored;
  restore_window_state(restored);
  EXPECT_EQ(restored.calls, (std::vector<std::string>{"size 1333x777", "move -5,2000"}));
}

}  // namespace
}  // namespace tessary
