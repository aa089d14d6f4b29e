/*
 * Checks the way of a frame's picture from the bytes that arrive to the file that is kept.
 * compact_thumbnail refuses or shrinks the bytes, ThumbnailStore keeps the result under an
 * address, and the library's rows hold that address, a web link or a placeholder gradient.
 * ThumbnailFetcher later replaces links and inline pictures in the rows by kept files. The fixture
 * shares one store between the library and the fetcher, so a test can compare rows with files.
 * Pictures are made in memory and web answers come from a fake, so the tests need no network.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "foundation/base64.h"
#include "library/thumbnails/thumbnail_fetcher.h"
#include "library/thumbnails/thumbnail_store.h"
#include "platform/images/image_codec.h"
#include "tests/library/library_fixture.h"

namespace tessary::library::testing {
namespace {

// A picture file of the given size and format ("png" or "jpeg"), half transparent when it has alpha.
std::string picture(int width, int height, const char* format = "png", guint32 colour = 0x3366ccffu) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  // The colour is packed as 0xRRGGBBAA: 0x3366ccff is red 0x33, green 0x66, blue 0xcc and alpha
  // 0xff.
  gdk_pixbuf_fill(pixbuf, colour);
  gchar* buffer = nullptr;
  gsize size = 0;
  // The first nullptr is the unused error output, the second ends the empty list of save options.
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format, nullptr, nullptr));
  // The size has to be given because picture bytes contain zeros. The copy is made before the GLib
  // buffer is freed.
  std::string bytes(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

// The label says PNG whatever the bytes are, so callers pass PNG pictures or accept the mismatch.
std::string data_url(const std::string& bytes) { return "data:image/png;base64," + base64_encode(bytes); }

// Width and height of a kept picture.
std::pair<int, int> size_of(const std::filesystem::path& file) {
  int width = 0, height = 0;
  // Returns null when the file is not in a format GdkPixbuf knows, so this also checks that the
  // kept file is a picture.
  EXPECT_NE(gdk_pixbuf_get_file_info(file.c_str(), &width, &height), nullptr) << file;
  return {width, height};
}

std::string first_bytes(const std::filesystem::path& file, size_t count) {
  std::ifstream in(file, std::ios::binary);
  // A file shorter than count leaves zeros at the end, so a comparison with a signature fails
  // instead of reading too far.
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  return bytes;
}

class ThumbnailTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // Without a second argument no rule for web links is given, and the tests that use this set-up
    // may store links on made-up hosts.
    library().keep_thumbnails_in(store_);
  }
  std::filesystem::path folder() const { return pictures_.path(); }
  // The frames' thumbnails, by node id.
  json frame_thumbs() { return rows("SELECT figma_node_id, thumb_path FROM figma_frames ORDER BY figma_node_id"); }
  // Wakes the fetcher and waits until it rests.
  static void fetch_all(ThumbnailFetcher& fetcher) {
    fetcher.wake();
    fetcher.wait_until_idle();
  }
  size_t kept_files() const { return store_->names().size(); }

  // Must stay above store_, whose initialiser uses this folder's path; members are initialised in
  // the order they are declared.
  tessary::testing::TempDir pictures_;
  std::shared_ptr<const ThumbnailStore> store_ = std::make_shared<const ThumbnailStore>(
      pictures_.path(), [](std::string_view bytes) { return compact_thumbnail(bytes); });
};

// The long side is brought down to 640 and the other follows. For 390 x 844 the factor is 640 /
// 844, and 390 becomes 295.7, kept as 296; for 1440 x 1024 it is 640 / 1440, and 1024 becomes
// 455.1, kept as 455.
TEST(CompactThumbnail, ScalesToTheLongSideKeepsSmallOnesAndRefusesWhatIsNoPicture) {
  tessary::testing::TempDir folder;
  ThumbnailStore store(folder.path(), [](std::string_view bytes) { return compact_thumbnail(bytes); });
  struct Case {
    std::string bytes;
    std::pair<int, int> kept;
  } cases[] = {
      {picture(390, 844), {296, 640}},            // a phone frame, tall
      {picture(1440, 1024, "jpeg"), {640, 455}},  // a desktop frame, wide, already JPEG
      {picture(200, 100), {200, 100}},            // never enlarged
  };
  for (const auto& [bytes, kept] : cases) {
    auto address = store.keep(bytes);
    ASSERT_TRUE(address) << address.error();
    auto name = ThumbnailStore::name_in(address.value());
    ASSERT_TRUE(name);
    EXPECT_EQ(size_of(*store.file_of(*name)), kept);
    // These three bytes open a JPEG file, so PNG input has to come out as JPEG as well.
    EXPECT_EQ(first_bytes(*store.file_of(*name), 3), "\xff\xd8\xff");
  }
  // The second string has the right PNG signature but no chunks after it, so looking at the
  // signature alone would not be enough to refuse it.
  for (std::string bad : {std::string("GIF89a not allowed"), std::string("\x89PNG\r\n\x1a\n broken"), std::string()}) {
    EXPECT_FALSE(store.keep(bad)) << bad;
  }
  // Only the three good pictures left a file; a refused one leaves nothing behind.
  EXPECT_EQ(store.names().size(), 3u);
}

// A PNG file of a few dozen bytes claiming a picture of the given size, with the start of its
// first row: what a decompression bomb needs to make a decoder take width × height × 4 bytes.
std::string png_claiming(uint32_t width, uint32_t height) {
  // The CRC-32 that PNG uses, one bit at a time. 0u - (crc & 1u) is all ones when the low bit is
  // set and zero otherwise, so the polynomial is mixed in only in the first case.
  auto crc32 = [](std::string_view bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
      crc ^= byte;
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
  };
  // PNG stores numbers with the highest byte first: 60000 is 0xea60 and becomes 00 00 ea 60.
  auto be32 = [](uint32_t value) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(value >> (24 - 8 * i));
    return out;
  };
  // The length counts the data only, while the checksum covers the type and the data. A wrong
  // checksum could get the file refused for being damaged instead of for its size.
  auto chunk = [&](std::string_view type, std::string_view data) {
    std::string typed = std::string(type) + std::string(data);
    return be32(static_cast<uint32_t>(data.size())) + typed + be32(crc32(typed));
  };
  std::string header = be32(width) + be32(height) + std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA
  // The row's first bytes as one stored (uncompressed) zlib block: a filter byte and zeros.
  std::string row(16, '\0');
  // Adler-32, the checksum that ends a zlib stream. For 16 zero bytes a stays 1 and b grows by 1
  // each time to 16, so the trailer is 00 10 00 01.
  uint32_t a = 1, b = 0;
  for (unsigned char byte : row) a = (a + byte) % 65521, b = (b + a) % 65521;
  // Two bytes of zlib header, then the byte that marks a final, stored block.
  std::string zlib = std::string("\x78\x01\x01", 3);
  // A stored block gives its length with the low byte first, followed by the complement: 16 is 10
  // 00, then ef ff. Putting the high byte in as a constant works because the row is shorter than
  // 256 bytes.
  zlib += static_cast<char>(row.size());
  zlib += '\0';
  zlib += static_cast<char>(~row.size() & 0xff);
  zlib += '\xff';
  zlib += row + be32((b << 16) | a);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", zlib);
}

// A JPEG's markers up to a start of frame claiming the given size.
std::string jpeg_claiming(uint16_t width, uint16_t height, bool progressive = false) {
  // The start marker and a JFIF segment. The length is given because the literal contains zero
  // bytes, at which the string would otherwise end.
  std::string out("\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
  // The frame marker is c0 for baseline and c2 for progressive. The segment length 0x11 is 17: two
  // bytes for itself, one for the precision, four for the size, one for the component count and
  // nine for three components.
  out += std::string(progressive ? "\xff\xc2" : "\xff\xc0", 2) + std::string("\x00\x11\x08", 3);
  // Height comes before width in a JPEG frame header. A claim of 65000 x 2 is written 00 02 fd e8.
  out += static_cast<char>(height >> 8);
  out += static_cast<char>(height & 0xff);
  out += static_cast<char>(width >> 8);
  out += static_cast<char>(width & 0xff);
  out += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
  return out;
}

// The highest resident memory of this process so far, in kB, as Linux reports it. It only rises
// unless it is reset, so callers compare two readings.
long peak_rss_kb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // Skips the six characters of the label; stol then passes over the blanks and stops before the
    // unit.
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// The claims carry no complete picture, so their sizes can come only from the header. The PNG cut
// to 20 bytes ends right after the width: 8 bytes of signature, 4 of length, 4 of type and 4 of
// width, with no height left to read.
TEST(PictureSize, IsReadFromTheHeaderAlone) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::pair<int64_t, int64_t>> size;
  } cases[] = {
      {"a real PNG", picture(390, 844), std::pair<int64_t, int64_t>{390, 844}},
      {"a real JPEG", picture(1440, 1024, "jpeg"), std::pair<int64_t, int64_t>{1440, 1024}},
      {"a PNG claim", png_claiming(60000, 60000), std::pair<int64_t, int64_t>{60000, 60000}},
      {"a JPEG claim", jpeg_claiming(65000, 2), std::pair<int64_t, int64_t>{65000, 2}},
      {"a progressive JPEG claim", jpeg_claiming(300, 200, true), std::pair<int64_t, int64_t>{300, 200}},
      {"a PNG cut short", png_claiming(10, 10).substr(0, 20), std::nullopt},
      {"a JPEG without a frame", std::string("\xff\xd8\xff\xd9", 4), std::nullopt},
      {"no picture", "GIF89a", std::nullopt},
  };
  for (const auto& c : cases) {
    auto size = picture_size(c.bytes);
    // Stops here on a mismatch, since the comparison below reads both optionals.
    ASSERT_EQ(size.has_value(), c.size.has_value()) << c.what;
    if (size) {
      EXPECT_EQ(std::make_pair(size->width, size->height), *c.size) << c.what;
    }
  }
}

// A small file claiming a huge picture is refused before any decoding: it costs no memory, and
// the frame keeps its placeholder.
TEST(CompactThumbnail, APictureOverTheLimitsIsRefusedFromItsHeader) {
  // Each PNG claim after the first breaks one limit alone. 16385 x 10 is few pixels but one side
  // is too long; 10000 x 4001 has both sides in range but makes 40,010,000 pixels.
  for (const auto& [what, bytes] :
       std::vector<std::pair<const char*, std::string>>{{"20000 x 20000", png_claiming(20000, 20000)},
                                                        {"one side over 16,384", png_claiming(16385, 10)},
                                                        {"over 40 megapixels", png_claiming(10000, 4001)},
                                                        {"a JPEG over the limits", jpeg_claiming(20000, 20000)}}) {
    // Writing 5 resets the peak to the memory in use now. Otherwise a higher peak from earlier
    // work could hide what this call takes. The temporary stream is flushed when the statement
    // ends, before the first reading.
    std::ofstream("/proc/self/clear_refs") << "5";
    long before = peak_rss_kb();
    auto kept = compact_thumbnail(bytes);
    long grew_kb = peak_rss_kb() - before;
    ASSERT_FALSE(kept) << what;
    EXPECT_EQ(kept.error(), "The image is too large to keep") << what;
    // The bound leaves room for ordinary noise yet is far below a decoded claim: 10000 x 4001 at
    // four bytes a pixel is about 160 MB, and 20000 x 20000 is 1.6 GB.
    EXPECT_LT(grew_kb, 64 * 1024) << what << ": the claim was decoded";
  }
  // At the limits themselves a picture is still taken.
  EXPECT_TRUE(compact_thumbnail(picture(16384, 8)));
}

TEST(CompactThumbnail, KeepsOnePictureOnceAndOnlyItsOwnNamesAreFiles) {
  tessary::testing::TempDir folder;
  ThumbnailStore store(folder.path(), [](std::string_view bytes) { return compact_thumbnail(bytes); });
  auto first = store.keep_data_url(data_url(picture(300, 300)));
  auto again = store.keep_data_url(data_url(picture(300, 300)));
  ASSERT_TRUE(first && again);
  // The same picture gives the same address, so frames that share a picture share one file.
  EXPECT_EQ(first.value(), again.value());
  EXPECT_TRUE(first.value().starts_with("tessary://app/thumbnails/"));
  EXPECT_EQ(store.names().size(), 1u);

  // In turn: a data URL that is not base64, one whose base64 is malformed, and a link that is no
  // data URL.
  for (const char* bad : {"data:image/png,plain", "data:image/png;base64,%%%", "https://x/y.png"}) {
    EXPECT_FALSE(store.keep_data_url(bad)) << bad;
  }
  // The names try a path out of the folder, a wrong extension, a name of the wrong form and no
  // name. Both ways from a name to a file must refuse them: asking the store directly and taking
  // the name out of an address.
  for (const char* name : {"../tessary-desktop.db", "0123456789abcdef0123456789abcdef.png", "x.jpg", ""}) {
    EXPECT_FALSE(store.file_of(name)) << name;
    EXPECT_FALSE(ThumbnailStore::name_in(std::string("tessary://app/thumbnails/") + name)) << name;
  }
}

TEST_F(ThumbnailTest, ASavedPayloadKeepsItsDataUrlPicturesAsFilesAndStoresNoPictureData) {
  json made = payload(
      "key",
      {page("0:1", {frame("1:1", {{"thumbDataUrl", data_url(picture(390, 844))}}),
                    frame("1:2", {{"thumbDataUrl", "data:image/png;base64,bm90IGEgcGljdHVyZQ=="}}),
                    frame("1:3", {{"thumbDataUrl", "https://figma-alpha.example/render/1-3.png"}})})},
      {{"file", {{"key", "key"}, {"name", "Shop"}, {"url", "u"}, {"coverThumbDataUrl", data_url(picture(390, 844))}}}});
  saved(kFirst, made);

  json frames = frame_thumbs();
  EXPECT_TRUE(std::string(frames[0]["thumb_path"]).starts_with("tessary://app/thumbnails/"));
  EXPECT_TRUE(std::string(frames[1]["thumb_path"]).starts_with("linear-gradient("));  // no picture: the placeholder
  EXPECT_EQ(frames[2]["thumb_path"], "https://figma-alpha.example/render/1-3.png");   // fetched later
  EXPECT_EQ(rows("SELECT cover_thumb_path FROM figma_files")[0]["cover_thumb_path"], frames[0]["thumb_path"]);
  EXPECT_TRUE(rows("SELECT id FROM figma_frames WHERE thumb_path LIKE 'data:%'").empty());
  EXPECT_EQ(kept_files(), 1u);  // the cover is the same picture
}

// Only what the page may show is kept in a row: our own pictures, the placeholder gradients, and
// links on Figma's image hosts. A style that fetches (the beacon), another scheme or another
// host gives the frame its placeholder and the file no cover.
TEST_F(ThumbnailTest, OnlyThumbnailsThePageMayShowAreStored) {
  // Replaces what SetUp handed over, this time with a rule that says which web links may be
  // stored.
  library().keep_thumbnails_in(store_,
                               [](std::string_view link) { return link.starts_with("https://s3-alpha.figma.com/"); });
  // A placeholder has to match as a whole. Case 1:2 begins with this very text and adds a url()
  // after it, so a check of the beginning alone would let it through.
  const std::string placeholder = "linear-gradient(135deg, #93c5fd, #111827 72%)";
  struct Case {
    const char* id;
    std::string thumb;
    bool kept_as_is;
  } cases[] = {
      {"1:1", "url(http://127.0.0.1:9999/beacon)", false},
      {"1:2", placeholder + ", url(http://127.0.0.1:9999/beacon)", false},
      {"1:3", "linear-gradient(135deg, red, blue)", false},
      {"1:4", placeholder, true},
      {"1:5", "https://s3-alpha.figma.com/img/abc", true},
      {"1:6", "https://phish.example/figma.png", false},
      {"1:7", "http://127.0.0.1:9999/beacon.png", false},
      {"1:8", "javascript:alert(1)", false},
      {"1:9", "tessary://app/thumbnails/../../etc/passwd", false},
      {"1:10", "file:///etc/passwd", false},
  };
  json frames = json::array();
  for (const auto& c : cases) frames.push_back(frame(c.id, {{"thumbDataUrl", c.thumb}}));
  saved(kFirst, payload("key", {page("0:1", frames)},
                        {{"file",
                          {{"key", "key"},
                           {"name", "Shop"},
                           {"url", "u"},
                           {"coverThumbDataUrl", "url(http://127.0.0.1:9999/cover)"}}}}));
  // Looked up by node id because the rows are sorted as text, where 1:10 comes before 1:2 and the
  // order differs from that of the cases.
  std::map<std::string, std::string> stored;
  for (const auto& row : frame_thumbs()) stored[row["figma_node_id"]] = row["thumb_path"];
  for (const auto& c : cases) {
    if (c.kept_as_is) {
      EXPECT_EQ(stored[c.id], c.thumb) << c.id;
    } else {
      // The rejected text of 1:2 begins like this as well, so the search for "url(" below is what
      // tells it from a real placeholder.
      EXPECT_TRUE(stored[c.id].starts_with("linear-gradient(135deg, #")) << c.id << ": " << stored[c.id];
      EXPECT_EQ(stored[c.id].find("url("), std::string::npos) << c.id;
    }
  }
  // A file without an accepted cover gets null; the gradients are for frames only.
  EXPECT_TRUE(rows("SELECT cover_thumb_path FROM figma_files")[0]["cover_thumb_path"].is_null());
}

TEST_F(ThumbnailTest, RemovalsDeleteOnlyPicturesNothingShowsAnyMore) {
  saved(kFirst,
        payload("a", {page("0:1", {frame("1:1", {{"thumbDataUrl", data_url(picture(10, 10, "png", 0xff0000ffu))}}),
                                   frame("1:2", {{"thumbDataUrl", data_url(picture(10, 10, "png", 0x00ff00ffu))}})}),
                      page("0:2", {frame("2:1", {{"thumbDataUrl", data_url(picture(10, 10, "png", 0x0000ffffu))}})})}));
  saved(kFirst,
        payload("b", {page("0:1", {frame("1:1", {{"thumbDataUrl", data_url(picture(10, 10, "png", 0xff0000ffu))}})})}));
  // Four frames show three pictures: file b's only frame has the same red one as 1:1 in file a.
  EXPECT_EQ(kept_files(), 3u);

  // Page 0:2 held the only use of the blue picture.
  ASSERT_TRUE(library().delete_page("file-workspace-42-a-0:2"));
  EXPECT_EQ(kept_files(), 2u);
  // File a goes with its red and green pictures, but only the green file may be deleted.
  ASSERT_TRUE(library().delete_file("file-workspace-42-a"));
  EXPECT_EQ(kept_files(), 1u);  // file b still shows the red one
  ASSERT_TRUE(library().clear(kWorkspace));
  EXPECT_EQ(kept_files(), 0u);
}

TEST_F(ThumbnailTest, KeptThumbnailsAnswerOnlyForFramesWhoseHashIsUnchanged) {
  saved(kFirst,
        payload("key", {page("0:1", {frame("1:1", {{"thumbDataUrl", data_url(picture(20, 20))}}),
                                     frame("1:2", {{"thumbDataUrl", data_url(picture(30, 30))}}), frame("1:3")})}));
  // Only 1:1 qualifies. 1:2 has a picture but another hash, 1:3 was saved without a thumbnail, and
  // 9:9 was never saved.
  auto kept =
      library().kept_thumbnails(kFile, {{"1:1", "hash-1:1"}, {"1:2", "changed"}, {"1:3", "hash-1:3"}, {"9:9", "x"}});
  ASSERT_TRUE(kept) << kept.error();
  json answer = json::parse(kept.value());
  EXPECT_EQ(answer.size(), 1u);
  EXPECT_TRUE(std::string(answer["1:1"]).starts_with("tessary://app/thumbnails/"));

  // A picture whose file went missing is no kept picture: the frame is rendered again.
  for (const auto& name : store_->names()) std::filesystem::remove(folder() / name);
  // The row still holds the address and the hash still matches, so the answer has to depend on the
  // file being there too.
  EXPECT_EQ(json::parse(library().kept_thumbnails(kFile, {{"1:1", "hash-1:1"}}).value()).size(), 0u);
}

TEST_F(ThumbnailTest, TidyingGivesFramesWithAMissingPictureThePlaceholderAndDeletesStrayFiles) {
  saved(kFirst, payload("key", {page("0:1", {frame("1:1", {{"thumbDataUrl", data_url(picture(20, 20))}}),
                                             frame("1:2", {{"thumbDataUrl", data_url(picture(30, 30))}})})}));
  auto names = store_->names();
  ASSERT_EQ(names.size(), 2u);
  // Which of the two frames loses its file depends on the order of names(), so the checks below
  // count rows instead of naming a frame.
  std::filesystem::remove(folder() / names[0]);
  // put stores the bytes as they are, while keep would refuse this text as no picture. No row
  // refers to the file, which makes it a stray.
  auto stray = store_->put("stray picture");
  ASSERT_TRUE(stray);

  auto tidied = library().tidy_thumbnails();
  ASSERT_TRUE(tidied) << tidied.error();
  EXPECT_EQ(tidied.value(), 1u);
  // One of two files was removed and one stray added; only the file that a row still shows
  // remains.
  EXPECT_EQ(store_->names().size(), 1u);
  json frames = rows("SELECT thumb_path FROM figma_frames WHERE thumb_path LIKE 'tessary:%'");
  EXPECT_EQ(frames.size(), 1u);
}

// A web that answers each link as the test says, counting the requests.
struct FakeWeb {
  // Guards answers and asked, which the fetcher's downloads may use at the same time. The tests
  // touch them only before a wake or once the fetcher rests.
  std::mutex mutex;
  std::map<std::string, FetchedImage> answers;
  std::map<std::string, int> asked;
  std::chrono::milliseconds takes{0};  // how long each answer takes to arrive
  std::atomic<int> at_once{0}, most_at_once{0};
  // The returned function points back to this object, so a FakeWeb must be declared before the
  // fetcher that uses it and is then destroyed after it.
  ThumbnailFetcher::Download download() {
    return [this](const std::string& link) -> Result<FetchedImage> {
      int now = ++at_once;
      // Raises the recorded maximum to now. When another thread changes it first, the failed
      // exchange loads the new value into most, and the loop goes on only while now is still
      // higher.
      for (int most = most_at_once; now > most && !most_at_once.compare_exchange_weak(most, now);) {
      }
      // The wait comes before the lock is taken, so slow answers overlap as they would on a real
      // network.
      std::this_thread::sleep_for(takes);
      --at_once;
      std::lock_guard lock(mutex);
      ++asked[link];
      auto it = answers.find(link);
      // A link without an answer fails as a connection would, with no HTTP status at all; this
      // differs from an answer with an error status.
      if (it == answers.end()) return fail("Could not resolve host");
      return it->second;
    };
  }
};

// A 200 is kept and a 403 counts as gone, so its link gives way to the placeholder. A 503 and a
// failed connection may pass, so those rows keep their links for a later round.
TEST_F(ThumbnailTest, TheFetcherKeepsWebPicturesAndTellsWhatIsGoneFromWhatFailedForNow) {
  const std::string ok = "https://render.example/ok.png", gone = "https://render.example/expired.png",
                    busy = "https://render.example/busy.png", offline = "https://render.example/offline.png";
  saved(kFirst, payload("key",
                        {page("0:1", {frame("1:1", {{"thumbDataUrl", ok}}), frame("1:2", {{"thumbDataUrl", gone}}),
                                      frame("1:3", {{"thumbDataUrl", busy}}), frame("1:4", {{"thumbDataUrl", offline}}),
                                      frame("1:5", {{"thumbDataUrl", ok}})})},
                        {{"file", {{"key", "key"}, {"name", "Shop"}, {"url", "u"}, {"coverThumbDataUrl", ok}}}}));
  FakeWeb web;
  web.answers[ok] = {200, picture(390, 844)};
  web.answers[gone] = {403, "<Error>AccessDenied</Error>"};
  web.answers[busy] = {503, ""};
  ThumbnailFetcher fetcher(library(), store_, web.download());
  fetch_all(fetcher);

  json frames = frame_thumbs();
  std::string kept = frames[0]["thumb_path"];
  EXPECT_TRUE(kept.starts_with("tessary://app/thumbnails/"));
  EXPECT_TRUE(std::string(frames[1]["thumb_path"]).starts_with("linear-gradient("));
  EXPECT_EQ(frames[2]["thumb_path"], busy);
  EXPECT_EQ(frames[3]["thumb_path"], offline);
  EXPECT_EQ(frames[4]["thumb_path"], kept);
  EXPECT_EQ(rows("SELECT cover_thumb_path FROM figma_files")[0]["cover_thumb_path"], kept);
  EXPECT_EQ(web.asked[ok], 1);    // one link, one request, however many frames show it
  EXPECT_EQ(web.asked[busy], 1);  // not asked again within the round
  // Counts pictures, not the rows that show them: two frames and the cover share this one.
  EXPECT_EQ(fetcher.kept(), 1u);
  // Zero although two rows still hold links, because what failed in this round is not counted as
  // waiting.
  EXPECT_EQ(fetcher.remaining(), 0u);

  // The next wake (a save, a start) tries what failed for now.
  web.answers[busy] = {200, picture(100, 100)};
  fetch_all(fetcher);
  EXPECT_TRUE(std::string(rows("SELECT thumb_path FROM figma_frames WHERE figma_node_id = '1:3'")[0]["thumb_path"])
                  .starts_with("tessary://app/thumbnails/"));
  EXPECT_EQ(web.asked[busy], 2);
  // The count of kept pictures runs on over the rounds. The offline link has failed again and
  // still does not count as remaining.
  EXPECT_EQ(fetcher.status_json(), R"({"remaining":0,"kept":2})");
}

TEST_F(ThumbnailTest, TheFetcherAsksForAtMostThreePicturesAtOnce) {
  json frames = json::array();
  FakeWeb web;
  // Long enough for downloads to overlap visibly; instant answers might never be seen running
  // together.
  web.takes = std::chrono::milliseconds(50);
  for (int i = 0; i < 12; ++i) {
    std::string link = "https://render.example/" + std::to_string(i) + ".png";
    frames.push_back(frame("1:" + std::to_string(i), {{"thumbDataUrl", link}}));
    // Multiplying by 0x100 moves i into the blue byte, so blue runs from 0x30 to 0x3b while alpha
    // stays 0xff, and the twelve pictures differ.
    web.answers[link] = {200, picture(40, 40, "png", 0x102030ffu + static_cast<guint32>(i) * 0x100u)};
  }
  saved(kFirst, payload("key", {page("0:1", frames)}));
  ThumbnailFetcher fetcher(library(), store_, web.download());
  fetch_all(fetcher);
  EXPECT_EQ(fetcher.kept(), 12u);
  EXPECT_LE(web.most_at_once, 3);
  EXPECT_GE(web.most_at_once, 2);  // and more than one: the fetches do overlap
  EXPECT_TRUE(rows("SELECT id FROM figma_frames WHERE thumb_path LIKE 'http%'").empty());
}

TEST_F(ThumbnailTest, TheFetcherKeepsPicturesEarlierVersionsStoredInTheRowAsFiles) {
  saved(kFirst, payload("key", {page("0:1", {frame("1:1"), frame("1:2"), frame("1:3")})},
                        {{"file", {{"key", "key"}, {"name", "Shop"}, {"url", "u"}}}}));
  const std::string inline_picture = data_url(picture(390, 844));
  // Written straight into the rows, because saving a payload would already turn a data URL into a
  // file.
  change("UPDATE figma_frames SET thumb_path = '" + inline_picture + "' WHERE figma_node_id IN ('1:1', '1:2')");
  change(
      "UPDATE figma_frames SET thumb_path = 'data:image/png;base64,bm90IGEgcGljdHVyZQ==' WHERE figma_node_id = '1:3'");
  change("UPDATE figma_files SET cover_thumb_path = '" + inline_picture + "'");
  FakeWeb web;
  ThumbnailFetcher fetcher(library(), store_, web.download());
  fetch_all(fetcher);

  json frames = frame_thumbs();
  std::string kept = frames[0]["thumb_path"];
  EXPECT_TRUE(kept.starts_with("tessary://app/thumbnails/"));
  EXPECT_EQ(frames[1]["thumb_path"], kept);
  EXPECT_TRUE(std::string(frames[2]["thumb_path"]).starts_with("linear-gradient("));  // no picture in it
  EXPECT_EQ(rows("SELECT cover_thumb_path FROM figma_files")[0]["cover_thumb_path"], kept);
  // The picture data is in the rows themselves, so nothing has to be downloaded.
  EXPECT_TRUE(web.asked.empty());
  // Two frames and the cover held the same picture, which becomes one file and counts once below.
  EXPECT_EQ(kept_files(), 1u);
  EXPECT_EQ(fetcher.status_json(), R"({"remaining":0,"kept":1})");
}

}  // namespace
}  // namespace tessary::library::testing
