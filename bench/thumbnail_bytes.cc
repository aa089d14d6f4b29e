// What a thumbnail costs on disk. Phone-sized frames (390 × 844) cut from the interface's own
// screenshots stand in for Figma's renders; each is sent as a PNG data URL, as the plugin sends
// it, and saved twice: into a library that keeps pictures as files, and into one that stores the
// data URL in its row (the floor is that row). Prints the kept picture's average size and the
// database bytes per frame beyond its text, after VACUUM.
//   bench_thumbnail_bytes [screenshots folder] [frames]
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/base64.h"
#include "library/library.h"
#include "library/thumbnails/thumbnail_store.h"
#include "platform/images/image_codec.h"
#include "platform/sqlite/sqlite.h"

using namespace tessary;
namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 390, kHeight = 844;

// PNG files of 390 × 844 pictures cut from the screenshots at several places.
std::vector<std::string> frame_pictures(const fs::path& folder, size_t count) {
  std::vector<GdkPixbuf*> shots;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".png") continue;
    if (GdkPixbuf* shot = gdk_pixbuf_new_from_file(entry.path().c_str(), nullptr)) shots.push_back(shot);
  }
  if (shots.empty()) std::abort();
  std::vector<std::string> pictures;
  for (size_t i = 0; i < count; ++i) {
    GdkPixbuf* shot = shots[i % shots.size()];
    int width = gdk_pixbuf_get_width(shot), height = gdk_pixbuf_get_height(shot);
    int cut_width = std::min(width, kWidth), cut_height = std::min(height, kHeight);
    int x = static_cast<int>((i / shots.size()) * 97 % std::max(1, width - cut_width + 1));
    GdkPixbuf* cut = gdk_pixbuf_new_subpixbuf(shot, x, 0, cut_width, cut_height);
    GdkPixbuf* frame = gdk_pixbuf_scale_simple(cut, kWidth, kHeight, GDK_INTERP_BILINEAR);
    gchar* buffer = nullptr;
    gsize size = 0;
    if (!gdk_pixbuf_save_to_buffer(frame, &buffer, &size, "png", nullptr, nullptr)) std::abort();
    pictures.emplace_back(buffer, size);
    g_free(buffer);
    g_object_unref(frame);
    g_object_unref(cut);
  }
  for (GdkPixbuf* shot : shots) g_object_unref(shot);
  return pictures;
}

std::string payload(const std::vector<std::string>& pictures) {
  nlohmann::json frames = nlohmann::json::array();
  for (size_t i = 0; i < pictures.size(); ++i) {
    std::string id = "1:" + std::to_string(i + 1);
    frames.push_back({{"id", id},
                      {"name", "Frame " + id},
                      {"type", "FRAME"},
                      {"textContent", "Checkout step " + id},
                      {"tags", {"mobile"}},
                      {"figmaUrl", "https://www.figma.com/file/bench?node-id=" + id},
                      {"hash", "h" + id},
                      {"width", kWidth},
                      {"height", kHeight},
                      {"thumbDataUrl", "data:image/png;base64," + base64_encode(pictures[i])}});
  }
  return nlohmann::json{{"source", "figma-plugin"},
                        {"syncId", "bench"},
                        {"file", {{"key", "bench"}, {"name", "Bench"}, {"url", "https://www.figma.com/file/bench"}}},
                        {"pages", {{{"id", "0:1"}, {"name", "Screens"}, {"sortOrder", 0}, {"frames", frames}}}}}
      .dump();
}

// Database bytes per frame beyond its name and text, once the file is vacuumed.
double bytes_per_frame(const fs::path& file, size_t frames) {
  auto db = sqlite::Database::open(file, sqlite::OpenMode::kReadWrite);
  if (!db || !db.value().exec("PRAGMA wal_checkpoint(TRUNCATE); VACUUM;")) std::abort();
  auto text = db.value().prepare(
      "SELECT SUM(length(CAST(name AS BLOB)) + length(CAST(search_text AS BLOB))) FROM figma_frames");
  if (!text || !text.value().step()) std::abort();
  double text_bytes = static_cast<double>(text.value().column_int(0));
  return (static_cast<double>(fs::file_size(file)) - text_bytes) / static_cast<double>(frames);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path screenshots = argc > 1 ? argv[1] : "docs/screenshots";
  size_t count = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 300;
  auto pictures = frame_pictures(screenshots, count);
  size_t png_bytes = 0;
  for (const auto& picture : pictures) png_bytes += picture.size();
  const std::string text = payload(pictures);

  fs::path folder = fs::temp_directory_path() / ("tessary-thumbnail-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  auto store = std::make_shared<const library::ThumbnailStore>(
      folder / "thumbnails", [](std::string_view bytes) { return compact_thumbnail(bytes); });
  for (bool keep : {false, true}) {
    fs::path file = folder / (keep ? "kept.db" : "inline.db");
    {
      auto library = library::Library::open(file);
      if (!library) std::abort();
      if (keep) library.value()->keep_thumbnails_in(store);
      if (!library.value()->save(text, 0, "w")) std::abort();
    }
    double per_frame = bytes_per_frame(file, count);
    if (!keep) {
      std::printf("database bytes per frame beyond its text, data URL in the row: %.0f (floor)\n", per_frame);
    } else {
      size_t kept_bytes = 0, kept_files = 0;
      for (const auto& entry : fs::directory_iterator(folder / "thumbnails"))
        kept_bytes += entry.file_size(), ++kept_files;
      std::printf("database bytes per frame beyond its text, picture kept as a file: %.0f\n", per_frame);
      std::printf("kept picture of a %d x %d frame: %.1f KB on average over %zu files (PNG sent: %.1f KB)\n", kWidth,
                  kHeight, kept_bytes / 1000.0 / kept_files, kept_files, png_bytes / 1000.0 / count);
    }
  }
  fs::remove_all(folder);
  return 0;
}
