/*
 * Checks the on-disk cache of Figma responses: how a request path becomes a file name, which paths
 * are cached, and what happens when a copy is missing, unreadable as UTF-8 or cannot be written.
 * The fixture points HOME at a temporary folder, so each test starts with an empty cache. Reads
 * report a miss as nullopt, and failed writes are reported on stderr, so the tests capture that
 * stream where they expect a failure.
 */
#include "figma/response_cache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "loopback_server.h"

namespace tessary::figma {
namespace {

namespace fs = std::filesystem;
using testing::FigmaServerTest;

// The cache needs no server, only the temporary HOME of the fixture.
using ResponseCacheTest = FigmaServerTest;

// Gives an empty string for a file that cannot be opened, so it cannot tell a missing file from an
// empty one.
std::string read_whole(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

TEST(ResponseCacheName, Base64UrlOfThePathWithoutPadding) {
  // The 10 bytes of "/files/abc" give 14 characters, where padded Base64 would add two "=". The
  // last two rows reach "_" and "-", which replace "/" and "+"; a "/" in the name would be taken
  // for a folder.
  const std::pair<const char*, const char*> cases[] = {
      {"/files/abc", "L2ZpbGVzL2FiYw.json"},
      {"/files/abc?depth=1", "L2ZpbGVzL2FiYz9kZXB0aD0x.json"},
      {"/files/K/nodes?ids=1:2,3:4&depth=1", "L2ZpbGVzL0svbm9kZXM_aWRzPTE6MiwzOjQmZGVwdGg9MQ.json"},
      {"/files/>>>?", "L2ZpbGVzLz4-Pj8.json"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(figma_response_cache_name(path), name) << path;
}

TEST_F(ResponseCacheTest, FilesLiveInTheCacheFolderOfTheApplicationSupportFolder) {
  // HOME changes with each test, so the path must follow its current value.
  EXPECT_EQ(figma_response_cache_path("/files/abc"), cache_folder() / "L2ZpbGVzL2FiYw.json");
}

TEST_F(ResponseCacheTest, RoundTripStoresTheBodyExactly) {
  // The two-byte UTF-8 letter and the raw newline would expose any re-encoding or newline
  // conversion.
  const std::string body = "{\"name\":\"Caf\xc3\xa9\",\n \"document\":{}}";
  write_cached_figma_response("/files/abc?depth=1", body);
  EXPECT_EQ(read_whole(figma_response_cache_path("/files/abc?depth=1")), body);
  EXPECT_EQ(read_cached_figma_response("/files/abc?depth=1"), body);
  // The key is the whole path, query included.
  EXPECT_EQ(read_cached_figma_response("/files/abc"), std::nullopt);
  EXPECT_EQ(read_cached_figma_response("/files/abc?depth=2"), std::nullopt);
}

TEST_F(ResponseCacheTest, LaterWriteReplacesAndLeavesNoTemporaryFiles) {
  // The long body goes first: overwriting in place without truncating would leave x bytes after
  // the seven of the second body.
  write_cached_figma_response("/files/abc", std::string(100000, 'x'));
  write_cached_figma_response("/files/abc", "{\"v\":2}");
  EXPECT_EQ(read_cached_figma_response("/files/abc"), "{\"v\":2}");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(cache_folder())) names.push_back(entry.path().filename());
  EXPECT_THAT(names, ::testing::ElementsAre("L2ZpbGVzL2FiYw.json"));
}

TEST_F(ResponseCacheTest, OnlyFilePathsAreStoredOrRead) {
  // "/filesx" shows that the slash after "files" is part of the test.
  for (const char* path : {"/images/abc?ids=1:2", "/teams/1/projects", "/projects/2/files", "/me", "/filesx"}) {
    write_cached_figma_response(path, "{}");
    EXPECT_FALSE(fs::exists(figma_response_cache_path(path))) << path;
    // Even a file planted under that name is not used.
    std::ofstream(figma_response_cache_path(path)) << "{}";
    EXPECT_EQ(read_cached_figma_response(path), std::nullopt) << path;
  }
}

TEST_F(ResponseCacheTest, MissingOrNonUtf8CopiesGiveNothing) {
  EXPECT_EQ(read_cached_figma_response("/files/missing"), std::nullopt);
  fs::create_directories(cache_folder());
  // The byte 0xff never occurs in valid UTF-8.
  std::ofstream(figma_response_cache_path("/files/bad"), std::ios::binary) << "{\"a\":\"\xff\"}";
  EXPECT_EQ(read_cached_figma_response("/files/bad"), std::nullopt);
  std::ofstream(figma_response_cache_path("/files/empty"), std::ios::binary) << "";
  // An empty file is a hit with an empty body, not a miss.
  EXPECT_EQ(read_cached_figma_response("/files/empty"), "");
}

TEST_F(ResponseCacheTest, NamesUpToTheFileSystemLimitAreStoredAndLongerOnesReported) {
  // 187 bytes of path give a 250-character name plus ".json": 255, the usual limit.
  std::string fits = "/files/" + std::string(180, 'k');
  // 188 bytes give 251 characters, 256 with ".json", one over the limit.
  std::string too_long = fits + "x";
  ASSERT_EQ(figma_response_cache_name(fits).size(), 255u);

  ::testing::internal::CaptureStderr();
  // Also fails if the temporary file's name is the final name with something added, since 255
  // leaves no room for it.
  write_cached_figma_response(fits, "{}");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(read_cached_figma_response(fits), "{}");

  ::testing::internal::CaptureStderr();
  write_cached_figma_response(too_long, "{}");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Tessary could not cache Figma response for " + too_long + ": File name too long\n");
  EXPECT_EQ(read_cached_figma_response(too_long), std::nullopt);
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(cache_folder())) left.push_back(entry.path().filename());
  // The one file left is the copy stored for fits.
  EXPECT_EQ(left.size(), 1u) << "no temporary file stays behind";
}

TEST_F(ResponseCacheTest, UnwritableFolderIsReportedNotThrown) {
  // The application support folder is a plain file, so the cache folder cannot be made.
  fs::create_directories(home_ / "Library" / "Application Support");
  std::ofstream(home_ / "Library" / "Application Support" / "Tessary") << "not a folder";
  ::testing::internal::CaptureStderr();
  // An exception escaping from this call would fail the test; the error may only reach stderr.
  write_cached_figma_response("/files/abc", "{}");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Tessary could not cache Figma response for /files/abc: Not a directory\n");
}

}  // namespace
}  // namespace tessary::figma
