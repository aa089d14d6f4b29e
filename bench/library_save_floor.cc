// The floor for saving a payload: the same frame rows inserted natively into the library's
// schema in one transaction with prepared statements. Prints the milliseconds it took.
//   bench_library_save_floor <payload.json> <database file>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "library/schema.h"
#include "platform/sqlite.h"

// Reads the payload and makes the schema first, then times a single pass over the frames. A schema
// that can't be made gives exit code 1, wrong arguments 2.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <payload.json> <database>\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream text;
  text << in.rdbuf();
  auto payload = nlohmann::json::parse(text.str());
  // Clears an earlier run's database file so its rows aren't there to be replaced; a file that
  // doesn't exist is no error here.
  std::remove(argv[2]);
  // The library's own schema and connection settings, so the floor writes what a save writes.
  auto library = tessary::sqlite::Database::open(argv[2], tessary::sqlite::OpenMode::kReadWrite);
  if (!library || !tessary::library::configure_connection(library.value()) || !tessary::library::migrate(library.value())) {
    std::fprintf(stderr, "could not make the library's schema\n");
    return 1;
  }
  sqlite3* db = library.value().handle();

  auto start = std::chrono::steady_clock::now();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT OR REPLACE INTO figma_frames (id, file_id, page_id, figma_node_id, name, frame_type, "
                     "search_text, tags, thumb_path, figma_url, node_hash, parent_node_id, section_name, x, y, width, "
                     "height, status, sort_order, created_at, updated_at, last_indexed_at) VALUES (?1, ?2, ?3, ?4, ?5, "
                     "?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, 'active', ?18, ?19, ?19, ?19)",
                     -1, &insert, nullptr);
  // With the key BENCH0 and the page 1:0, the page id below becomes
  // file-local-workspace-BENCH0-1:0.
  const std::string file_id = "file-local-workspace-" + payload["file"]["key"].get<std::string>();
  const std::string now = "2026-12-15T00:00:00.000Z";
  // A field that is missing or isn't a string becomes empty text, not NULL, so payloads without a
  // thumbnail or parent still bind those columns.
  auto text_or = [](const nlohmann::json& frame, const char* key) {
    return frame.contains(key) && frame[key].is_string() ? frame[key].get<std::string>() : std::string();
  };
  auto bind = [&](int index, const std::string& value) {
    // Copied at bind time, because value may be a temporary that ends with the bind call, before
    // the step.
    sqlite3_bind_text(insert, index, value.c_str(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  };
  size_t rows = 0;
  for (const auto& page : payload["pages"]) {
    const std::string page_id = file_id + "-" + page["id"].get<std::string>();
    for (const auto& frame : page["frames"]) {
      std::string id = frame["id"].get<std::string>();
      bind(1, file_id + "-" + id);
      bind(2, file_id);
      bind(3, page_id);
      bind(4, id);
      bind(5, text_or(frame, "name"));
      bind(6, "FRAME");
      bind(7, text_or(frame, "textContent"));
      // Without tags the column gets the text [], which is still valid JSON.
      bind(8, frame.value("tags", nlohmann::json::array()).dump());
      bind(9, text_or(frame, "thumbDataUrl"));
      bind(10, text_or(frame, "figmaUrl"));
      bind(11, text_or(frame, "hash"));
      bind(12, text_or(frame, "parentId"));
      sqlite3_bind_null(insert, 13);
      for (int k = 0; k < 4; ++k) {
        const char* key = k == 0 ? "x" : k == 1 ? "y" : k == 2 ? "width" : "height";
        // Missing numbers become NULL and not 0, so no position is invented. k from 0 to 3 maps to
        // parameters 14 to 17.
        if (frame.contains(key)) sqlite3_bind_double(insert, 14 + k, frame[key].get<double>());
        else sqlite3_bind_null(insert, 14 + k);
      }
      sqlite3_bind_int(insert, 18, frame.value("sortOrder", 0));
      bind(19, now);
      sqlite3_step(insert);
      // Needed before the next frame: SQLite refuses new bindings on a statement that has been
      // stepped and not reset.
      sqlite3_reset(insert);
      ++rows;
    }
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  // Read after the commit, so the time covers preparing, inserting and committing.
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // Row count first, then milliseconds, such as 10000 85.3.
  std::printf("%zu %.1f\n", rows, ms);
  return 0;
}
