// libFuzzer target over the library's save of a payload: any text, saved into a real library.
// A payload the library refuses must leave it exactly as it was, and the search index must
// always hold what the database holds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "library/library.h"
#include "platform/sqlite/sqlite.h"

using namespace tessary;

namespace {

constexpr char kWorkspace[] = "workspace-fuzz";

struct Fixture {
  std::filesystem::path file;
  std::unique_ptr<library::Library> library;
  std::unique_ptr<sqlite::Database> reader;
};

Fixture& fixture() {
  static Fixture made = [] {
    Fixture f;
    std::string folder = "/tmp/tessary-library-fuzz-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) std::abort();
    f.file = std::filesystem::path(folder) / "tessary-desktop.db";
    auto opened = library::Library::open(f.file);
    if (!opened) std::abort();
    f.library = std::move(opened.value());
    auto reader = sqlite::Database::open(f.file, sqlite::OpenMode::kReadOnly);
    if (!reader) std::abort();
    f.reader = std::make_unique<sqlite::Database>(std::move(reader.value()));
    return f;
  }();
  return made;
}

// What the library holds, as one text.
std::string holdings(sqlite::Database& db) {
  auto statement = db.prepare(
      "SELECT (SELECT COUNT(*) || ':' || TOTAL(LENGTH(name)) || ':' || TOTAL(total_frames) FROM figma_files) || '/' || "
      "(SELECT COUNT(*) || ':' || TOTAL(LENGTH(name)) FROM figma_pages) || '/' || "
      "(SELECT COUNT(*) || ':' || TOTAL(LENGTH(search_text)) || ':' || SUM(status = 'active') FROM figma_frames)");
  if (!statement || !statement.value().step().value()) std::abort();
  return std::string(statement.value().column_text(0));
}

size_t active_frames(sqlite::Database& db) {
  auto statement = db.prepare(
      "SELECT COUNT(*) FROM figma_frames fr JOIN figma_files f ON f.id = fr.file_id "
      "JOIN figma_pages p ON p.id = fr.page_id WHERE f.workspace_id = ?1 AND COALESCE(fr.status, 'active') = 'active'");
  if (!statement) std::abort();
  statement.value().bind_text(1, kWorkspace);
  if (!statement.value().step().value()) std::abort();
  return static_cast<size_t>(statement.value().column_int(0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static size_t runs = 0;
  Fixture& f = fixture();
  if (++runs % 500 == 0 && !f.library->clear(kWorkspace)) std::abort();
  std::string before = holdings(*f.reader);
  auto saved = f.library->save(std::string(reinterpret_cast<const char*>(data), size), 0, kWorkspace);
  if (!saved) {
    if (saved.error().empty()) __builtin_trap();
    if (holdings(*f.reader) != before) __builtin_trap();  // half a save
  }
  auto all = f.library->search_json({kWorkspace, "", std::nullopt, std::nullopt, 0, 0});
  if (!all) __builtin_trap();
  if (nlohmann::json::parse(all.value())["total"].get<size_t>() != active_frames(*f.reader)) __builtin_trap();
  return 0;
}
