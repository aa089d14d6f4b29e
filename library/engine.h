#pragma once

// The library's insides, shared by the files that make up the facade in library.h and by
// nothing else: the connections, the writer, the index and its state, the search cache.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "library/change.h"
#include "library/index/index_batch.h"
#include "library/index/search_index.h"
#include "library/library.h"
#include "library/search/frame_search.h"
#include "library/search/search_answer.h"
#include "library/thumbnails/thumbnail_store.h"
#include "library/vectors/vector_index.h"
#include "library/writer.h"
#include "platform/sqlite/sqlite.h"

namespace tessary::library {

struct Library::Engine {
  Engine(std::filesystem::path file, Clock clock, sqlite::Database writer_db, sqlite::Database read_db);
  // Finishes the writes asked for, then waits for an index build still running.
  ~Engine();

  // Runs a removal on the writer: the index follows as it commits, and kept pictures that
  // nothing shows any more go.
  Status remove(std::function<Result<IndexScope>(sqlite::Database&)> removal);
  // Commits and brings the index up to date, holding it meanwhile.
  // `built`, when given, is what the index takes of the change; otherwise it is read back, and
  // `expected_bytes` is about how much text that brings, when known.
  Status commit_and_index(sqlite::Database& db, sqlite::Transaction& transaction, const IndexScope& changed,
                          IndexBatch* built = nullptr, size_t expected_bytes = 0);
  // Builds the index from the database, then takes the changes committed meanwhile.
  void build_index();
  // Starts building the index again, after it missed a change.
  void rebuild_index();
  // Run by the writer once writes pause: hands back room and memory the writes left behind.
  void settle();
  // Run by the writer after a removal: deletes the kept pictures nothing shows any more.
  void remove_unused_thumbnails(sqlite::Database& db);

  const std::filesystem::path file;
  const Clock clock;
  std::atomic<size_t> payload_batch_limit{kPayloadBatchLimit};
  size_t saved_since_trim = 0;  // the writer thread's only: payload bytes saved since memory was last given back

  std::mutex read_mutex;
  sqlite::Database read_db;  // guarded by read_mutex

  std::shared_mutex index_mutex;
  SearchIndex index;                       // guarded by index_mutex
  bool ready = false;                      // guarded by index_mutex
  std::optional<std::string> build_error;  // guarded by index_mutex
  std::vector<IndexScope> pending;         // changes committed while the index was built; index_mutex
  uint64_t commits = 0;                    // guarded by index_mutex
  std::condition_variable_any ready_changed;

  struct CachedSearch {
    std::string workspace_id, query;
    std::optional<std::string> file_id;
    SearchAnswer answer;
  };
  [[nodiscard]] Result<std::shared_ptr<const CachedSearch>> cached_answer(const SearchRequest& request);
  std::mutex cache_mutex;
  std::vector<std::shared_ptr<const CachedSearch>> cache;  // guarded by cache_mutex
  std::atomic<uint64_t> latest_search{0};
  std::mutex memory_mutex;
  PieceMemory memory;  // guarded by memory_mutex; a search that finds it taken goes without

  // The frames' vectors of the meaning model in use (empty: none named yet).
  std::mutex vectors_mutex;
  std::string meaning_model;             // guarded by vectors_mutex
  std::unique_ptr<VectorIndex> vectors;  // guarded by vectors_mutex

  // Fills `ids` with the node_row_hash of each frame of the exact search for a request's text
  // (its page tab aside), sorted.
  [[nodiscard]] Status exact_frame_ids(const SearchRequest& request, std::vector<uint64_t>& ids);

  std::shared_ptr<const ThumbnailStore> thumbnails;  // set before the first save
  WebThumbnailRule web_thumbnails;                   // set with thumbnails

  std::thread builder;  // the writer's and start's only
  // Last, so it stops first: a write may start a build, never the other way round.
  Writer writer;
};

}  // namespace tessary::library
