#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/result.h"
#include "library/search/frame_search.h"
#include "library/thumbnails/payload_thumbnails.h"
#include "library/search_request.h"
#include "library/index/search_index.h"
#include "library/thumbnails/thumbnail_store.h"
#include "platform/sqlite/sqlite.h"

namespace tessary::library {

// The one owner of the library database and its search index. Writes run one at a time on a
// thread of their own, each in one transaction; the index follows every write as the write
// commits, so a search sees the library before or after a write, never half of it. Reads use a
// connection of their own and never wait for a write to finish, only for its commit. At start
// the index is built from the database on a thread of its own; until then a blank query is
// answered from the database and other searches wait for the index.
// Used by: command and bridge threads (every call blocks its caller until done).
class Library {
 public:
  // What time it is, as the library writes it on every row (tests set their own).
  using Clock = std::function<std::string()>;

  // Opens (creating and updating it when needed) the database file.
  [[nodiscard]] static Result<std::unique_ptr<Library>> open(const std::filesystem::path& database_file,
                                                             Clock clock = {});
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // Saves an indexed-file payload's JSON text (from `offset` of the buffer) into a workspace;
  // gives the file row id. A payload that is not one fails with "Invalid JSON: …" or "Invalid
  // payload: …" and changes nothing.
  [[nodiscard]] Result<std::string> save(std::string buffer, size_t offset, const std::string& workspace_id);
  [[nodiscard]] Status delete_page(const std::string& page_id);
  [[nodiscard]] Status delete_file(const std::string& file_id);
  [[nodiscard]] Status clear(const std::string& workspace_id);
  [[nodiscard]] Status record_search(const std::string& query, int64_t result_count);
  [[nodiscard]] Status record_sync_job(const std::string& status, int64_t progress);

  [[nodiscard]] Result<std::string> files_json(const std::string& workspace_id);
  [[nodiscard]] Result<std::string> pages_json(const std::string& workspace_id);
  // A window of a search's results as JSON: {"query","total","pages":[{name,count}],"shown",
  // "offset","rows":[…],"version"}. A newer search of another text makes an older one still
  // running fail with kSuperseded.
  [[nodiscard]] Result<std::string> search_json(const SearchRequest& request);
  static constexpr const char* kSuperseded = "A newer search took this one's place";

  // The workspace plugin payloads are saved into, kept in the library for the next start.
  [[nodiscard]] Status use_workspace(const std::string& workspace_id);
  // Saves a payload the plugin posted into that workspace; the file is noted for the interface.
  [[nodiscard]] Result<std::string> save_from_bridge(std::string buffer, size_t offset);
  // The files plugin payloads were saved to since the last take, oldest first, as a JSON list.
  [[nodiscard]] std::string take_bridge_saves();

  // A save's part of the index is built from its payload while its rows are written when the
  // payload is at most this big, and read back after it otherwise, holding less at once.
  void index_from_payloads_up_to(size_t bytes);
  // How long writes must pause before the index gives back the room they made it grow into.
  void settle_after(std::chrono::milliseconds quiet) { settle_after_ = quiet; }
  static constexpr size_t kPayloadBatchLimit = 32u << 20;
  static constexpr char kNotEnoughSpace[] = "Not enough disk space to save this file.";

  // From now on, data-URL thumbnails of saved payloads are kept in `store` and the library
  // points at them; removals delete the kept pictures no frame or cover shows any more. Web links
  // are kept (to fetch) only where `fetchable` allows.
  void keep_thumbnails_in(std::shared_ptr<const ThumbnailStore> store, WebThumbnailRule fetchable = {});
  // Up to `limit` thumbnails still to keep as files: web links, and pictures earlier versions
  // stored in the row as data URLs.
  [[nodiscard]] Result<std::vector<std::string>> remote_thumbnails(size_t limit);
  [[nodiscard]] Result<size_t> remote_thumbnail_count();
  // Keeps the compact picture fetched for `link` and points every frame and cover showing the
  // link at it; without a picture they get the placeholder instead.
  [[nodiscard]] Status replace_thumbnail(const std::string& link, std::optional<std::string> picture);
  // Gives the placeholder back to frames whose kept picture has gone missing and deletes kept
  // pictures that nothing shows; gives how many frames lost a missing picture.
  [[nodiscard]] Result<size_t> tidy_thumbnails();
  // The kept picture of each of a file's node ids whose stored hash is the one given, as JSON.
  [[nodiscard]] Result<std::string> kept_thumbnails(const std::string& file_id,
                                                    const std::vector<std::pair<std::string, std::string>>& node_hashes);

  // Waits until the index is built (tests and benchmarks).
  void wait_until_ready();
  // The index's own memory: folded text, and everything else.
  std::pair<size_t, size_t> index_bytes();

 private:
  Library() = default;
  // Runs `job` on the writer thread and waits for it.
  template <typename T>
  Result<T> write(std::function<Result<T>(sqlite::Database&)> job);
  // Commits and brings the index up to date, holding it meanwhile.
  // `built`, when given, is what the index takes of the change; otherwise it is read back, and
  // `expected_bytes` is about how much text that brings, when known.
  Status commit_and_index(sqlite::Transaction& transaction, const IndexScope& changed, IndexBatch* built = nullptr,
                          size_t expected_bytes = 0);
  void build_index();
  void writer_loop();
  // Run by the writer after a removal: deletes the kept pictures nothing shows any more.
  void remove_unused_thumbnails(sqlite::Database& db);
  // Run by the writer once writes pause: hands back room and memory the writes left behind.
  void settle();

  std::filesystem::path file_;
  Clock clock_;
  std::atomic<size_t> payload_batch_limit_{kPayloadBatchLimit};
  sqlite::Database writer_db_;  // the writer thread's only
  std::atomic<std::chrono::milliseconds> settle_after_{std::chrono::seconds(2)};
  size_t saved_since_trim_ = 0;  // the writer thread's only: payload bytes saved since memory was last given back

  std::mutex read_mutex_;
  sqlite::Database read_db_;  // guarded by read_mutex_

  std::shared_mutex index_mutex_;
  SearchIndex index_;                    // guarded by index_mutex_
  bool ready_ = false;                   // guarded by index_mutex_
  std::optional<std::string> build_error_;  // guarded by index_mutex_
  std::vector<IndexScope> pending_;      // changes committed while the index was built; index_mutex_
  uint64_t commits_ = 0;                 // guarded by index_mutex_
  std::condition_variable_any ready_changed_;

  struct CachedSearch;
  std::mutex cache_mutex_;
  std::vector<std::shared_ptr<const CachedSearch>> cache_;  // guarded by cache_mutex_
  std::atomic<uint64_t> latest_search_{0};
  std::mutex memory_mutex_;
  PieceMemory memory_;  // guarded by memory_mutex_; a search that finds it taken goes without

  std::shared_ptr<const ThumbnailStore> thumbnails_;  // set before the first save
  WebThumbnailRule web_thumbnails_;                  // set with thumbnails_

  std::mutex bridge_mutex_;
  std::string bridge_workspace_ = "local-workspace";  // guarded by bridge_mutex_
  std::vector<std::string> bridge_saves_;           // guarded by bridge_mutex_

  std::mutex jobs_mutex_;
  std::condition_variable jobs_changed_;
  std::deque<std::function<void()>> jobs_;  // guarded by jobs_mutex_
  bool stopping_ = false;                   // guarded by jobs_mutex_
  std::thread writer_;
  std::thread builder_;
};

}  // namespace tessary::library
