// The library's owner: opening the database, the one writer thread and the saves and deletes
// it runs. The index build and searches live in library_search.cc, kept thumbnails in
// library_thumbnails.cc.
#include "library/library.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <unordered_map>

#include "foundation/json_text.h"
#include "library/index/index_source.h"
#include "library/store/listings.h"
#include "library/store/ids.h"
#include "library/payload/payload.h"
#include "library/payload_batch.h"
#include "library/thumbnails/payload_thumbnails.h"
#include "library/store/removal.h"
#include "library/store/save.h"
#include "library/store/schema.h"
#include "foundation/timestamps.h"

namespace tessary::library {
namespace {

// SQLite's own length for folding the log in, and how long it may grow while writes keep coming.
constexpr int kCheckpointPages = 1000;
constexpr int kCheckpointPagesWhileBusy = 16384;
// Saves give their freed memory back to the system once they add up to this much.
constexpr size_t kTrimAfterBytes = 1u << 20;

constexpr char kBridgeWorkspaceKey[] = "bridge_workspace";

// A save the file system had no room for says so plainly; it was rolled back whole.
Error save_failure(const Error& failure) {
  return failure.kind == ErrorKind::kOutOfRoom ? fail(ErrorKind::kOutOfRoom, Library::kNotEnoughSpace) : failure;
}

}  // namespace

Result<std::unique_ptr<Library>> Library::open(const std::filesystem::path& database_file, Clock clock) {
  std::unique_ptr<Library> library(new Library());
  library->file_ = database_file;
  library->clock_ = clock ? std::move(clock) : Clock(now_timestamp);
  std::error_code ec;
  std::filesystem::create_directories(database_file.parent_path(), ec);
  if (ec) return fail("Could not create " + database_file.parent_path().string() + ": " + ec.message());
  // A library from a newer version is refused on a read-only look first: closing a writer could
  // merge its write-ahead log into the file, and that file is to be left as it is.
  if (std::filesystem::exists(database_file, ec)) {
    if (auto look = sqlite::Database::open(database_file, sqlite::OpenMode::kReadOnly)) {
      auto checked = check_version(look.value());
      if (!checked && checked.kind() == ErrorKind::kNewerVersion) return checked.failure();
    }
  }
  auto writer = sqlite::Database::open(database_file, sqlite::OpenMode::kReadWrite);
  if (!writer) return writer.failure();
  if (auto checked = check_version(writer.value()); !checked) return checked.failure();
  if (auto configured = configure_connection(writer.value()); !configured) {
    return configured.failure().prefixed("Could not open the library: ");
  }
  if (auto migrated = migrate(writer.value()); !migrated) return migrated.failure();
  auto reader = sqlite::Database::open(database_file, sqlite::OpenMode::kReadOnly);
  if (!reader) return reader.failure();
  (void)reader.value().exec("PRAGMA busy_timeout = 5000");
  library->writer_db_ = std::move(writer.value());
  library->writer_db_.take_over_checkpoints();
  library->read_db_ = std::move(reader.value());

  auto stored = library->writer_db_.prepare("SELECT value FROM library_state WHERE key = ?1");
  if (stored) {
    stored.value().bind_text(1, kBridgeWorkspaceKey);
    if (auto row = stored.value().step(); row && row.value()) {
      library->bridge_workspace_ = std::string(stored.value().column_text(0));
    }
  }
  library->writer_ = std::thread([raw = library.get()] { raw->writer_loop(); });
  library->builder_ = std::thread([raw = library.get()] { raw->build_index(); });
  return library;
}

Library::~Library() {
  {
    std::lock_guard lock(jobs_mutex_);
    stopping_ = true;
  }
  jobs_changed_.notify_all();
  if (writer_.joinable()) writer_.join();
  if (builder_.joinable()) builder_.join();
}

void Library::writer_loop() {
  bool unsettled = false;  // writes happened and have not been followed by a quiet spell
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(jobs_mutex_);
      auto asked = [&] { return stopping_ || !jobs_.empty(); };
      if (unsettled && !jobs_changed_.wait_for(lock, settle_after_.load(), asked)) {
        lock.unlock();
        settle();
        unsettled = false;
        continue;
      }
      jobs_changed_.wait(lock, asked);
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
    unsettled = true;
    // The log is folded into the file once writes pause, after the write has answered, or
    // while they go on once it is long.
    int pages = writer_db_.wal_pages();
    bool idle = false;
    {
      std::lock_guard lock(jobs_mutex_);
      idle = jobs_.empty();
    }
    if (pages >= kCheckpointPages && (idle || pages >= kCheckpointPagesWhileBusy)) {
      if (auto done = writer_db_.checkpoint(); !done) std::fprintf(stderr, "Tessary: %s\n", done.error().c_str());
    }
  }
}

void Library::settle() {
  {
    std::unique_lock lock(index_mutex_);
    if (ready_) index_.shrink_grown();
  }
  malloc_trim(0);
}

template <typename T>
Result<T> Library::write(std::function<Result<T>(sqlite::Database&)> job) {
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto answer = promise->get_future();
  {
    std::lock_guard lock(jobs_mutex_);
    if (stopping_) return fail("The library is closing");
    jobs_.push_back([this, promise, job = std::move(job)] {
      try {
        promise->set_value(job(writer_db_));
      } catch (const std::exception& error) {
        promise->set_value(fail(std::string("The library failed: ") + error.what()));
      }
    });
  }
  jobs_changed_.notify_one();
  return answer.get();
}

// The kinds of answer writes give in the library's other files.
template Result<size_t> Library::write<size_t>(std::function<Result<size_t>(sqlite::Database&)>);
template Result<Unit> Library::write<Unit>(std::function<Result<Unit>(sqlite::Database&)>);

Status Library::commit_and_index(sqlite::Transaction& transaction, const IndexScope& changed, IndexBatch* built,
                                 size_t expected_bytes) {
  // What the index will hold of the change is read before the commit, from the writer's own
  // view of it, so that the index is held only while the commit and the merge run.
  IndexBatch read;
  IndexBatch* batch = built;
  uint32_t open_used = 0;
  {
    std::shared_lock lock(index_mutex_);
    if (ready_ && batch == nullptr) {
      read.expect_bytes(expected_bytes);
      if (auto done = read_scope(writer_db_, changed, read); !done) return done;
      batch = &read;
    }
    open_used = index_.open_used();
  }
  // Only this thread changes the index once it is built, so where the frames will land holds.
  if (batch != nullptr && !batch->prepared_for(open_used)) batch->prepare(open_used);
  std::unique_lock lock(index_mutex_);
  if (auto committed = transaction.commit(); !committed) return committed;
  ++commits_;
  if (!ready_) {
    pending_.push_back(changed);
    return ok_status();
  }
  Status caught_up = ok_status();
  if (batch == nullptr) {
    caught_up = read_scope(writer_db_, changed, read);
    batch = &read;
  }
  if (caught_up) index_.apply(changed, *batch);
  if (caught_up && changed.kind == IndexScope::Kind::kPages) {
    // A partial save that moves a frame from a page it does not carry removes the frame's old
    // row there; the index, which replaced only the carried pages, still holds it.
    auto counted = count_file_frames(writer_db_, changed.id);
    if (!counted) {
      caught_up = Status(counted.failure());
    } else if (counted.value() != index_.live_frames_of_file(changed.id)) {
      IndexScope whole{IndexScope::Kind::kFile, changed.id, {}};
      IndexBatch file;
      caught_up = read_scope(writer_db_, whole, file);
      if (caught_up) index_.apply(whole, file);
    }
  }
  if (!caught_up) {
    // The change is in the library but the index missed it: the index is built again.
    std::fprintf(stderr, "Tessary could not update the search index: %s\n", caught_up.error().c_str());
    ready_ = false;
    lock.unlock();
    if (builder_.joinable()) builder_.join();
    builder_ = std::thread([this] { build_index(); });
  }
  return ok_status();
}

Result<std::string> Library::save(std::string buffer, size_t offset, const std::string& workspace_id) {
  auto body = std::make_shared<std::string>(std::move(buffer));
  return write<std::string>([this, body, offset, workspace_id](sqlite::Database& db) -> Result<std::string> {
    std::string now = clock_();
    const size_t payload_bytes = body->size() - std::min(offset, body->size());
    auto payload = read_payload(*body, offset);
    if (!payload) return payload.failure();
    if (thumbnails_) keep_payload_thumbnails(*thumbnails_, payload.value());
    drop_unshowable_thumbnails(payload.value(), web_thumbnails_, /*data_urls_kept_in_rows=*/!thumbnails_);
    const std::string file_id = file_row_id(workspace_id, payload.value().file_key);
    // While the rows are written, a second thread builds what the index takes of them from the
    // payload. A large payload is let go first and its rows read back, to hold less at once.
    std::future<std::unique_ptr<PayloadBatch>> building;
    if (payload_bytes <= payload_batch_limit_) {
      std::shared_lock lock(index_mutex_);
      if (ready_) {
        building = std::async(std::launch::async, [&payload, &file_id, &workspace_id, &now,
                                                   open_used = index_.open_used()] {
          auto built = std::make_unique<PayloadBatch>(payload.value(), file_id, workspace_id, now);
          built->batch().prepare(open_used);
          return built;
        });
      }
    }
    std::vector<int64_t> rowids;
    std::optional<sqlite::Transaction> transaction;
    Result<SavedFile> written = [&]() -> Result<SavedFile> {
      auto begun = sqlite::Transaction::begin(db);
      if (!begun) return begun.failure().prefixed("Could not save the file: ");
      transaction.emplace(std::move(begun.value()));
      return write_payload(db, payload.value(), workspace_id, now, building.valid() ? &rowids : nullptr);
    }();
    std::unique_ptr<PayloadBatch> built = building.valid() ? building.get() : nullptr;
    if (!written) return save_failure(written.failure());
    if (built) built->number_rows(rowids);
    payload = fail("saved");  // the payload's views go before the text they view
    std::string().swap(*body);
    if (auto done = commit_and_index(*transaction, written.value().changed, built ? &built->batch() : nullptr,
                                     payload_bytes);
        !done) {
      return save_failure(done.failure().prefixed("Could not save the file: "));
    }
    // Saves leave freed memory behind (payloads, text read back); once they add up to a large
    // amount it is handed back, so a file sent page by page does not pile it up either.
    saved_since_trim_ += payload_bytes;
    if (saved_since_trim_ >= kTrimAfterBytes) {
      malloc_trim(0);
      saved_since_trim_ = 0;
    }
    return written.value().file_id;
  });
}

void Library::index_from_payloads_up_to(size_t bytes) { payload_batch_limit_ = bytes; }

Status Library::delete_page(const std::string& page_id) {
  auto done = write<Unit>([this, page_id](sqlite::Database& db) -> Result<Unit> {
    auto transaction = sqlite::Transaction::begin(db);
    if (!transaction) return transaction.failure();
    auto removed = library::delete_page(db, page_id, clock_());
    if (!removed) return removed.failure();
    if (auto indexed = commit_and_index(transaction.value(), removed.value()); !indexed) return indexed.failure();
    remove_unused_thumbnails(db);
    return Unit{};
  });
  return done;
}

Status Library::delete_file(const std::string& file_id) {
  auto done = write<Unit>([this, file_id](sqlite::Database& db) -> Result<Unit> {
    auto transaction = sqlite::Transaction::begin(db);
    if (!transaction) return transaction.failure();
    auto removed = library::delete_file(db, file_id);
    if (!removed) return removed.failure();
    if (auto indexed = commit_and_index(transaction.value(), removed.value()); !indexed) return indexed.failure();
    remove_unused_thumbnails(db);
    return Unit{};
  });
  return done;
}

Status Library::clear(const std::string& workspace_id) {
  auto done = write<Unit>([this, workspace_id](sqlite::Database& db) -> Result<Unit> {
    auto transaction = sqlite::Transaction::begin(db);
    if (!transaction) return transaction.failure();
    auto removed = clear_workspace(db, workspace_id);
    if (!removed) return removed.failure();
    if (auto indexed = commit_and_index(transaction.value(), removed.value()); !indexed) return indexed.failure();
    remove_unused_thumbnails(db);
    return Unit{};
  });
  return done;
}

Status Library::record_search(const std::string& query, int64_t result_count) {
  auto done = write<Unit>([this, query, result_count](sqlite::Database& db) -> Result<Unit> {
    if (auto recorded = record_search_event(db, query, result_count, clock_()); !recorded) {
      return recorded.failure();
    }
    return Unit{};
  });
  return done;
}

Status Library::record_sync_job(const std::string& status, int64_t progress) {
  auto done = write<Unit>([this, status, progress](sqlite::Database& db) -> Result<Unit> {
    if (auto recorded = library::record_sync_job(db, status, progress, clock_()); !recorded) {
      return recorded.failure();
    }
    return Unit{};
  });
  return done;
}

Result<std::string> Library::files_json(const std::string& workspace_id) {
  std::lock_guard lock(read_mutex_);
  return library::files_json(read_db_, workspace_id);
}

Result<std::string> Library::pages_json(const std::string& workspace_id) {
  std::lock_guard lock(read_mutex_);
  return library::pages_json(read_db_, workspace_id);
}

Status Library::use_workspace(const std::string& workspace_id) {
  {
    std::lock_guard lock(bridge_mutex_);
    if (bridge_workspace_ == workspace_id) return ok_status();
    bridge_workspace_ = workspace_id;
  }
  auto done = write<Unit>([workspace_id](sqlite::Database& db) -> Result<Unit> {
    auto statement = db.prepare("INSERT OR REPLACE INTO library_state (key, value) VALUES (?1, ?2)");
    if (!statement) return statement.failure();
    statement.value().bind_text(1, kBridgeWorkspaceKey);
    statement.value().bind_text(2, workspace_id);
    if (auto run = statement.value().run(); !run) return run.failure();
    return Unit{};
  });
  return done;
}

Result<std::string> Library::save_from_bridge(std::string buffer, size_t offset) {
  std::string workspace;
  {
    std::lock_guard lock(bridge_mutex_);
    workspace = bridge_workspace_;
  }
  auto saved = save(std::move(buffer), offset, workspace);
  if (saved) {
    std::lock_guard lock(bridge_mutex_);
    bridge_saves_.push_back(saved.value());
  }
  return saved;
}

std::string Library::take_bridge_saves() {
  std::vector<std::string> taken;
  {
    std::lock_guard lock(bridge_mutex_);
    taken.swap(bridge_saves_);
  }
  std::string out = "[";
  for (const auto& id : taken) {
    if (out.size() > 1) out.push_back(',');
    append_json_string(out, id);
  }
  out.push_back(']');
  return out;
}

}  // namespace tessary::library
