// Saving a 10,000-frame payload through the library (read, validated, written in one
// transaction, stale frames marked, the file counted, the search index brought up to date)
// against the floor of the same frame rows inserted natively with prepared statements in one
// transaction into the library's schema. Each round saves into a fresh library; rounds alternate.
//   bench_library_save [frames] [rounds]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/library_corpus.h"
#include "bench/timing.h"
#include "library/library.h"
#include "library/store/schema.h"
#include "platform/sqlite/sqlite.h"

using namespace tessary;
using bench::Clock;
using bench::median;
using bench::ms_since;

namespace {

// The frame rows alone, inserted as plainly as SQLite allows.
double floor_insert(const std::filesystem::path& file, const nlohmann::json& payload) {
  // Opening the database and creating its tables happen before the clock starts, so the floor
  // counts only the rows and their transaction.
  auto db = sqlite::Database::open(file, sqlite::OpenMode::kReadWrite);
  if (!db || !library::configure_connection(db.value()) || !library::migrate(db.value())) std::abort();
  sqlite3* raw = db.value().handle();
  // Ids nest by prefix: the corpus's first page becomes file-w-BENCH0-1:0 and its first frame
  // file-w-BENCH0-1:1.
  const std::string file_id = "file-w-" + payload["file"]["key"].get<std::string>();
  const std::string now = "2026-12-15T00:00:00.000Z";
  auto start = Clock::now();
  // One transaction around all rows; otherwise SQLite would commit after each insert and the floor
  // would mostly measure commits.
  sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  // Compiled once and reused for each frame. Parameter 19 fills all three time columns.
  sqlite3_prepare_v2(raw,
                     "INSERT OR REPLACE INTO figma_frames (id, file_id, page_id, figma_node_id, name, frame_type, "
                     "search_text, tags, thumb_path, figma_url, node_hash, parent_node_id, section_name, x, y, width, "
                     "height, status, sort_order, created_at, updated_at, last_indexed_at) VALUES (?1, ?2, ?3, ?4, ?5, "
                     "?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, 'active', ?18, ?19, ?19, ?19)",
                     -1, &insert, nullptr);
  // SQLITE_TRANSIENT makes SQLite copy the text at once. That is required, as most values passed
  // in are temporaries gone before sqlite3_step runs.
  auto bind = [&](int index, const std::string& value) {
    sqlite3_bind_text(insert, index, value.c_str(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  };
  for (const auto& page : payload["pages"]) {
    const std::string page_id = file_id + "-" + page["id"].get<std::string>();
    for (const auto& frame : page["frames"]) {
      std::string id = frame["id"].get<std::string>();
      bind(1, file_id + "-" + id);
      bind(2, file_id);
      bind(3, page_id);
      bind(4, id);
      bind(5, frame["name"].get<std::string>());
      bind(6, "FRAME");
      bind(7, frame["textContent"].get<std::string>());
      bind(8, frame["tags"].dump());
      bind(9, "linear-gradient(135deg, #6ee7b7, #111827 72%)");
      bind(10, frame["figmaUrl"].get<std::string>());
      bind(11, frame["hash"].get<std::string>());
      sqlite3_bind_null(insert, 12);
      sqlite3_bind_null(insert, 13);
      // Parameters 14 to 17 take x, y, width and height in that order, matching the column list.
      for (int k = 0; k < 4; ++k)
        sqlite3_bind_double(insert, 14 + k,
                            frame[k == 0   ? "x"
                                  : k == 1 ? "y"
                                  : k == 2 ? "width"
                                           : "height"]
                                .get<double>());
      sqlite3_bind_int(insert, 18, frame["sortOrder"].get<int>());
      bind(19, now);
      sqlite3_step(insert);
      // Readies the statement for the next frame. A reset keeps the old bindings, so each
      // parameter has to be bound again for each row.
      sqlite3_reset(insert);
    }
  }
  sqlite3_finalize(insert);
  sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
  // The time takes in the commit and the reading of fields from the parsed JSON, but not the
  // parsing, which main does beforehand.
  return ms_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  size_t frames = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  bench::CorpusOptions options;
  options.frames = frames;
  options.files = 1;
  bench::Corpus corpus(options);
  // With a single file and a limit equal to its frame count, nothing is split, so the first
  // payload holds every frame and is not marked partial.
  std::string payload = corpus.payloads(frames)[0];
  // Parsed once, outside the timed parts, and used only by the floor; the save is given the raw
  // text.
  nlohmann::json parsed = nlohmann::json::parse(payload);

  std::vector<double> saves, floors;
  for (int round = 0; round < rounds; ++round) {
    std::string folder = "/tmp/tessary-bench-save-XXXXXX";
    // mkdtemp writes the unique name over the X's in place, which is why the string is made anew
    // each round.
    if (mkdtemp(folder.data()) == nullptr) return 1;
    auto library = library::Library::open(std::filesystem::path(folder) / "tessary-desktop.db");
    if (!library) return std::fprintf(stderr, "%s\n", library.error().c_str()), 1;
    // Waiting here keeps the library's start-up out of the timed save.
    library.value()->wait_until_ready();
    // The payload arrives as the bridge reads it: in a buffer with room for the parser past its end.
    std::string body;
    // Reserved before assigning, because assign keeps the larger capacity. The save takes the
    // buffer over, so each round copies the payload afresh, before its clock starts.
    body.reserve(payload.size() + 64);
    body.assign(payload);
    auto start = Clock::now();
    auto saved = library.value()->save(std::move(body), 0, "w");
    saves.push_back(ms_since(start));
    if (!saved) return std::fprintf(stderr, "%s\n", saved.error().c_str()), 1;
    // Destroys the library before the floor runs, so the two do not overlap and its files are let
    // go before the folder is removed.
    library.value().reset();
    floors.push_back(floor_insert(std::filesystem::path(folder) / "floor.db", parsed));
    std::filesystem::remove_all(folder);
  }
  std::printf("save %zu frames (%.1f MB payload): median %.0f ms; floor %.0f ms; ratio %.2fx (all saves:", frames,
              payload.size() / 1e6, median(saves), median(floors), median(saves) / median(floors));
  // Prints each save in the order it ran, so a slow first round or a wide spread shows beside the
  // median.
  for (double ms : saves) std::printf(" %.0f", ms);
  std::printf(")\n");
  return 0;
}
